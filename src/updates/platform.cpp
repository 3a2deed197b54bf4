/*
 * Turns a system name and a machine name into the Platform whose fields form a release document's
 * keys, and takes those names for the running build from compiler macros. platform_for lowercases
 * the system and maps machine aliases, so ("Linux", "arm64") gives "linux", "aarch64" and "app",
 * from which platform_keys yields {"linux-aarch64-app", "linux-aarch64"}.
 */
#include "updates/platform.h"

#include <algorithm>
#include <cctype>

namespace orvu::updates {

Platform platform_for(std::string_view system_name, std::string_view machine) {
  Platform platform;
  std::string system(system_name);
  std::transform(system.begin(), system.end(), system.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  platform.target = system;
  if (machine == "arm64" || machine == "aarch64") {
    platform.arch = "aarch64";
  } else if (machine == "amd64" || machine == "x86_64") {
    platform.arch = "x86_64";
  } else if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    platform.arch = "i686";
  } else {
    // An unrecognized machine name is kept exactly as given.
    platform.arch = std::string(machine);
  }
  platform.bundle_type = "app";
  return platform;
}

Platform current_platform() {
  // The build's own system and architecture, not the kernel's: a 32-bit build on a 64-bit
  // kernel must still ask for its own packages.
#if defined(__APPLE__)
  constexpr std::string_view system = "Darwin";
#else
  constexpr std::string_view system = "Linux";
#endif
#if defined(__aarch64__) || defined(__arm64__)
  constexpr std::string_view machine = "aarch64";
#elif defined(__x86_64__)
  constexpr std::string_view machine = "x86_64";
#elif defined(__i386__)
  constexpr std::string_view machine = "i686";
#else
#error "unknown architecture"
#endif
  return platform_for(system, machine);
}

std::vector<std::string> platform_keys(const Platform& platform, const std::string* page_target) {
  // A target from the page replaces both computed keys.
  if (page_target != nullptr) return {*page_target};
  const std::string base = platform.target + "-" + platform.arch;
  return {base + "-" + platform.bundle_type, base};
}

}  // namespace orvu::updates
