// Which addresses the opener service may hand to the system: the service-wide scope of "opener".
#pragma once

#include <string_view>

#include "config/access_policy.h"
#include "shell/result.h"

namespace orvu::bridge {

// Success when the address matches an allowed pattern and no denied one; otherwise the refusal
// "Not allowed to open url <address>". The address is matched as given, case and all.
shell::Status check_open_url(const config::AccessPolicy& policy, std::string_view address);

}  // namespace orvu::bridge
