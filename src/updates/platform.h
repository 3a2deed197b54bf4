// The platform the updater asks for: target, architecture and bundle type, and the keys under
// which a release document's "platforms" map holds this program's entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvu::updates {

struct Platform {
  std::string target;       // "linux", "darwin"
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_type;  // "app"
};

// From the kernel's names (uname: "Linux"/"Darwin", "x86_64"/"arm64"/"aarch64").
Platform platform_for(std::string_view system_name, std::string_view machine);

// The platform of the running program.
Platform current_platform();

// Without a target from the page: "<target>-<arch>-<bundle_type>", then "<target>-<arch>".
// With one: that text alone.
std::vector<std::string> platform_keys(const Platform& platform, const std::string* page_target);

}  // namespace orvu::updates
