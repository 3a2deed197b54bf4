/*
 * Tests how kernel system and machine names map to the target, arch and bundle type used in update
 * requests, and which keys are tried when picking a platform entry.
 */
#include <gtest/gtest.h>

#include "updates/platform.h"

namespace orvu::updates {
namespace {

TEST(Platform, MapsKernelNamesToTargetAndArch) {
  const struct {
    const char* system;
    const char* machine;
    const char* target;
    const char* arch;
  } cases[] = {
      {"Linux", "x86_64", "linux", "x86_64"},
      {"Darwin", "arm64", "darwin", "aarch64"},
      {"Linux", "aarch64", "linux", "aarch64"},
      {"Linux", "amd64", "linux", "x86_64"},
  };
  // Darwin maps to darwin, arm64 and aarch64 both become aarch64, amd64 becomes x86_64, and
  // bundle_type is app in each case.
  for (const auto& c : cases) {
    const Platform p = platform_for(c.system, c.machine);
    EXPECT_EQ(p.target, c.target);
    EXPECT_EQ(p.arch, c.arch);
    EXPECT_EQ(p.bundle_type, "app");
  }
}

TEST(Platform, ThisBuildAsksForLinuxX86_64) {
  // Holds only when the tests are built and run on Linux x86_64.
  const Platform p = current_platform();
  EXPECT_EQ(p.target, "linux");
  EXPECT_EQ(p.arch, "x86_64");
}

TEST(Platform, KeysFallBackUnlessThePageNamesATarget) {
  const Platform mac = platform_for("Darwin", "arm64");
  // With no target, keys run from most to least specific, first with the bundle type and then
  // without it; a given target replaces them all.
  EXPECT_EQ(platform_keys(mac, nullptr),
            (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));
  const Platform linux_platform = platform_for("Linux", "x86_64");
  EXPECT_EQ(platform_keys(linux_platform, nullptr),
            (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
  const std::string target = "custom-target";
  EXPECT_EQ(platform_keys(mac, &target), (std::vector<std::string>{"custom-target"}));
}

}  // namespace
}  // namespace orvu::updates
