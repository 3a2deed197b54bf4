/*
 * Tests how the updater finds the folder it will replace, the running executable, and the command
 * it uses to restart after an update. bundle_path turns an executable path into the bundle folder
 * around it. relaunch_command turns the running path and its arguments into an executable plus
 * argv, taking the name from CFBundleExecutable in Info.plist when the executable sits in
 * Contents/MacOS.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "updates/bundle.h"

namespace orvu::updates {
namespace {

TEST(Bundle, IsTheFolderHoldingTheExecutableOrTheAppAboveContentsMacOS) {
  // Paths in system program folders, at the root, relative paths and the empty path must be
  // refused, not mapped to their parent folder.
  const struct {
    const char* executable;
    const char* bundle;  // empty: cannot be determined
  } cases[] = {
      {"/opt/orvu/orvu", "/opt/orvu"},
      {"/home/ana/Apps/Orvu/orvu", "/home/ana/Apps/Orvu"},
      {"/Applications/Orvu.app/Contents/MacOS/Orvu", "/Applications/Orvu.app"},
      {"/Users/ana/My Apps/Orvu.app/Contents/MacOS/Orvu", "/Users/ana/My Apps/Orvu.app"},
      {"/usr/bin/orvu", ""},  // would replace every program in /usr/bin
      {"/usr/local/bin/orvu", ""},
      {"/orvu", ""},
      {"orvu", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_path(c.executable);
    // A failed result is compared as an empty string, so one column covers both outcomes;
    // streaming the input makes a failure name its case.
    EXPECT_EQ(bundle.ok() ? bundle.value().string() : "", c.bundle) << c.executable;
    if (!bundle.ok()) {
      // Every refusal carries this one message, whatever made the path unusable.
      EXPECT_EQ(bundle.error().message, "Failed to determine updater package extract path.");
    }
  }
}

TEST(Bundle, FindsTheRunningExecutable) {
  // Holds only while the test binary is named unit_updates.
  EXPECT_EQ(running_executable().filename(), "unit_updates");
  EXPECT_TRUE(running_executable().is_absolute());
}

TEST(Bundle, RelaunchStartsTheExecutableNamedByInfoPlist) {
  const TempDir folder = testing::fresh_folder();
  const auto contents = folder.path / "Orvu.app" / "Contents";
  std::filesystem::create_directories(contents / "MacOS");
  const auto running = contents / "MacOS" / "Orvu";
  // Rewrites Info.plist with the given raw XML as the CFBundleExecutable value, so each case
  // varies only that element.
  const auto plist = [&](const std::string& value) {
    testing::write_file(
        contents / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "  <key>CFBundleName</key>\n  <string>Orvu</string>\n"
        "  <key>CFBundleExecutable</key>\n  " +
            value + "\n</dict>\n</plist>\n");
  };
  const std::vector<std::string> args = {"--flag", "two words"};

  // A name with a space is kept whole and becomes argv[0], followed by the original arguments in
  // their order.
  plist("<string>Orvu Next</string>");
  Relaunch relaunch = relaunch_command(running, args);
  EXPECT_EQ(relaunch.executable, contents / "MacOS" / "Orvu Next");
  EXPECT_EQ(relaunch.argv, (std::vector<std::string>{(contents / "MacOS" / "Orvu Next").string(),
                                                     "--flag", "two words"}));

  // XML entities in the name are decoded, so &amp; yields a literal ampersand.
  plist("<string>Orvu &amp; Co</string>");
  EXPECT_EQ(relaunch_command(running, {}).executable, contents / "MacOS" / "Orvu & Co");

  // A name that would lead out of "Contents/MacOS", an empty one, or none: the running path.
  for (const char* value :
       {"<string>../../../evil</string>", "<string></string>", "<integer>1</integer>"}) {
    plist(value);
    EXPECT_EQ(relaunch_command(running, {}).executable, running) << value;
  }
  std::filesystem::remove(contents / "Info.plist");
  EXPECT_EQ(relaunch_command(running, {}).executable, running);

  // Outside a macOS bundle: the running executable, same arguments.
  relaunch = relaunch_command("/opt/orvu/orvu", args);
  // Outside a .app bundle, argv[0] is the running path itself.
  EXPECT_EQ(relaunch.argv, (std::vector<std::string>{"/opt/orvu/orvu", "--flag", "two words"}));
}

}  // namespace
}  // namespace orvu::updates
