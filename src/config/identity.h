// The application's identifier, known before the configuration value exists because the shell
// services registered ahead of it need it.
#pragma once

#include <string>

namespace orvu::config {

// The vendor's web domain with its labels reversed, followed by "desktop".
std::string application_identifier();

}  // namespace orvu::config
