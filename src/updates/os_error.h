// The file system's error texts, safe to make on worker threads.
#pragma once

#include <string>

namespace orvu::updates {

// "Permission denied (os error 13)"
std::string os_error_text(int error_number);

}  // namespace orvu::updates
