/*
 * Checks that the privileged bundle swap never lets a path reach a shell or AppleScript as syntax.
 * pkexec_command must carry each path as its own argv entry after a fixed script, and
 * applescript_command must quote each path once for AppleScript and again for the shell. The
 * PrivilegedScript fixture builds an old and a new bundle under names full of metacharacters. It
 * then runs the command line without its first entry, so the swap script really runs on those
 * names.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "updates/privileged_move.h"

namespace orvu::updates {
namespace {

// Every character a shell or AppleScript could read as syntax.
const std::string kHostileName = "Or'vu \"x\" $(touch pwned) `touch pwned2` \\ ; & * \n.app";

// The argv is pkexec and /bin/sh, then the fixed swap script at index 3 and, at 5 to 7, the
// bundle, the extracted folder and the bundle's parent. Indexes 2 and 4 are not checked here. The
// hostile name comes back whole in argv[5], so no quoting was applied to it.
TEST(PrivilegedMove, PkexecGetsThePathsAsSeparateArguments) {
  const std::filesystem::path bundle = "/opt/" + kHostileName;
  const auto argv = pkexec_command(bundle, "/tmp/orvu-update-1/new");
  ASSERT_EQ(argv.size(), 8u);
  EXPECT_EQ(argv[0], "pkexec");
  EXPECT_EQ(argv[1], "/bin/sh");
  EXPECT_EQ(argv[3], kPrivilegedSwapScript);  // fixed text, no path inside
  EXPECT_EQ(argv[5], bundle.string());
  EXPECT_EQ(argv[6], "/tmp/orvu-update-1/new");
  // The parent is derived from the bundle path: /opt/<name> gives /opt.
  EXPECT_EQ(argv[7], "/opt");
}

// pkexec itself needs polkit and an agent, which this machine has not: the command after
// "pkexec" is run as it would be run as root.
class PrivilegedScript : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder. The parent's name also holds the hostile characters,
  // so the script's handling of the parent path is exercised as well.
  TempDir folder = testing::fresh_folder();
  std::filesystem::path parent = folder.path / ("apps " + kHostileName);
  std::filesystem::path bundle = parent / kHostileName;
  std::filesystem::path extracted = folder.path / "new";

  void SetUp() override {
    testing::make_bundle(bundle, "1.0.0");
    testing::make_bundle(extracted, "2.0.0");
  }
  // Dropping argv[0] ("pkexec") leaves /bin/sh running the swap script directly, with the same
  // arguments pkexec would have passed on.
  shell::Status run() {
    auto argv = pkexec_command(bundle, extracted);
    argv.erase(argv.begin());
    return run_command(argv);
  }
  // Collects the names directly inside dir, in directory order. The tests compare against
  // one-element vectors, so the order never matters.
  std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename());
    return names;
  }
};

// After a successful swap the bundle holds the 2.0.0 contents and its relative VERSION symlink is
// unchanged. The parent holds only the bundle. None of the touch commands in the name ran, checked
// in the test folder and in the working directory.
TEST_F(PrivilegedScript, MovesTheNewBundleInTakingEveryCharacterLiterally) {
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(testing::read_file(bundle / "resources" / "version.txt"), "2.0.0\n");
  EXPECT_EQ(std::filesystem::read_symlink(bundle / "VERSION"), "resources/version.txt");
  EXPECT_EQ(entries_of(parent), std::vector<std::string>{kHostileName});  // no work folder left
  EXPECT_FALSE(std::filesystem::exists(folder.path / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

// With the extracted folder removed the script must fail, leaving the 1.0.0 bundle in place and
// nothing else beside it.
TEST_F(PrivilegedScript, LeavesTheOldBundleWhenTheNewOneCannotBeCopied) {
  std::filesystem::remove_all(extracted);
  EXPECT_FALSE(run().ok());
  EXPECT_EQ(testing::read_file(bundle / "resources" / "version.txt"), "1.0.0\n");
  EXPECT_EQ(entries_of(parent), std::vector<std::string>{kHostileName});
}

// applescript_string wraps text in double quotes and escapes quote, backslash and newline: a"b\c,
// newline, d becomes "a\"b\\c\nd". applescript_command then wraps each path in quoted form of for
// the shell. The last argument, /Applications, is derived as the bundle's parent.
TEST(PrivilegedMove, AppleScriptQuotesEachPathForAppleScriptAndTheShell) {
  EXPECT_EQ(applescript_string("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  const std::string script =
      applescript_command("/Applications/Or\"vu\\.app", "/private/tmp/x y/new");
  EXPECT_EQ(script, "do shell script \"/bin/sh -c \" & quoted form of " +
                        applescript_string(kPrivilegedSwapScript) +
                        " & \" sh \" & quoted form of \"/Applications/Or\\\"vu\\\\.app\" & \" \" & "
                        "quoted form of "
                        "\"/private/tmp/x y/new\" & \" \" & quoted form of \"/Applications\" with "
                        "administrator privileges");
}

}  // namespace
}  // namespace orvu::updates
