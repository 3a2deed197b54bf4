#include "updates/os_error.h"

#include <string.h>

namespace orvu::updates {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r, which may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace orvu::updates
