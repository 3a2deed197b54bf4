/*
 * Checks how state_folder builds the configuration folder from the platform, an Environment of
 * home folder then XDG config folder, and an identifier. On Linux an absolute, non-empty XDG value
 * is used even without a home folder. Otherwise it falls back to ".config" under an absolute home.
 * macOS always uses "Library/Application Support" under home and ignores XDG. Each case ends in
 * the identifier, and the identifier must be a single folder name.
 */
#include "window_state/state_path.h"

#include <gtest/gtest.h>

namespace orvu::window_state {
namespace {

// `name` becomes the test name through the generator at the end of the instantiation.
struct PathCase {
  const char* name;
  Platform platform;
  Environment env;
  const char* expected;  // null: no folder can be determined
};

class StateFolder : public ::testing::TestWithParam<PathCase> {};

TEST_P(StateFolder, IsBuiltFromTheEnvironment) {
  const PathCase& c = GetParam();
  auto folder = state_folder(c.platform, c.env, "com.orvu.desktop");
  if (!c.expected) {
    // If the call wrongly succeeds, the path it built is printed.
    EXPECT_FALSE(folder.ok()) << folder.value();
    return;
  }
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(folder.value().string(), c.expected);
}

const std::string kHome = "/home/ada";

// An empty or relative XDG value falls back to the home folder, while a relative or absent home
// gives no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFolder,
    ::testing::Values(
        PathCase{"LinuxXdg", Platform::Linux, {kHome, "/xdg/cfg"}, "/xdg/cfg/com.orvu.desktop"},
        PathCase{"LinuxXdgWithoutHome",
                 Platform::Linux,
                 {std::nullopt, "/xdg"},
                 "/xdg/com.orvu.desktop"},
        PathCase{"LinuxNoXdg",
                 Platform::Linux,
                 {kHome, std::nullopt},
                 "/home/ada/.config/com.orvu.desktop"},
        PathCase{
            "LinuxEmptyXdg", Platform::Linux, {kHome, ""}, "/home/ada/.config/com.orvu.desktop"},
        PathCase{"LinuxRelativeXdg",
                 Platform::Linux,
                 {kHome, "cfg"},
                 "/home/ada/.config/com.orvu.desktop"},
        PathCase{"LinuxNoHome", Platform::Linux, {std::nullopt, std::nullopt}, nullptr},
        PathCase{"LinuxRelativeHome", Platform::Linux, {"ada", std::nullopt}, nullptr},
        PathCase{"MacOs",
                 Platform::MacOS,
                 {kHome, std::nullopt},
                 "/home/ada/Library/Application Support/com.orvu.desktop"},
        PathCase{"MacOsIgnoresXdg",
                 Platform::MacOS,
                 {kHome, "/xdg"},
                 "/home/ada/Library/Application Support/com.orvu.desktop"},
        PathCase{"MacOsNoHome", Platform::MacOS, {std::nullopt, "/xdg"}, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(StateFolder, RefusesIdentifiersThatAreNotOneFolderName) {
  const Environment env{"/home/ada", std::nullopt};
  // These are refused even though the home folder is valid, so a bad identifier alone causes the
  // failure.
  for (const char* identifier : {"", ".", "..", "../x", "a/b", "/abs"}) {
    EXPECT_FALSE(state_folder(Platform::Linux, env, identifier).ok()) << identifier;
  }
}

}  // namespace
}  // namespace orvu::window_state
