/*
 * Tests install_bundle, which replaces a bundle folder with the contents of a gzip tar package,
 * and recover_interrupted_install, which tidies up after a killed install. The fixture builds an
 * old 1.0.0 bundle and packs a 2.0.0 one with fifty sized files, so state() can tell an old,
 * mixed, incomplete or complete new bundle apart. InstallOptions hooks let a test fail any named
 * step with an errno, end the process there, or send the move through a privileged command. Each
 * test also checks that nothing is left beside the bundle.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support.h"
#include "updates/install.h"
#include "updates/privileged_move.h"

namespace orvu::updates {
namespace {

class Install : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so folder must come first; the paths below are
  // built from it.
  TempDir folder = testing::fresh_folder();
  std::filesystem::path apps = folder.path / "apps";
  std::filesystem::path bundle = apps / "Orvu";
  std::filesystem::path package = folder.path / "package.tar.gz";

  void SetUp() override {
    testing::make_bundle(bundle, "1.0.0");
    const auto source = folder.path / "build" / "Orvu-2.0.0";
    testing::make_bundle(source, "2.0.0");
    std::filesystem::create_directories(source / "resources" / "many");
    // Fifty files of distinct sizes, 1000 to 1049 bytes, let state() detect a partly extracted
    // bundle and not only a wrong version.
    for (int i = 0; i < 50; ++i) {
      testing::write_file(source / "resources" / "many" / std::to_string(i),
                          std::string(1000 + i, 'n'));
    }
    testing::pack(source, package);
  }

  // "old", "new", or what else lies at the bundle's path.
  std::string state() {
    if (!std::filesystem::exists(bundle)) return "missing";
    const std::string version = testing::read_file(bundle / "resources" / "version.txt");
    // The old version text together with the resources/many folder means new files landed inside
    // the old bundle.
    if (version == "1.0.0\n") {
      return std::filesystem::exists(bundle / "resources" / "many") ? "mixed" : "old";
    }
    if (version != "2.0.0\n") return "unknown";
    for (int i = 0; i < 50; ++i) {
      if (testing::read_file(bundle / "resources" / "many" / std::to_string(i)).size() !=
          1000u + i) {
        return "incomplete";
      }
    }
    // The bundle's orvu is run through the shell; a nonzero status, such as from a lost execute
    // bit, counts as not executable.
    return testing::sh("'" + (bundle / "orvu").string() + "' >/dev/null") == 0 ? "new"
                                                                               : "not executable";
  }

  size_t entries_beside_bundle() {
    size_t count = 0;
    // After any install the bundle itself must be the only entry in apps, so no staging or backup
    // folder remains.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(apps)) ++count;
    return count;
  }
};

TEST_F(Install, ReplacesTheBundleAndLeavesNothingBehind) {
  // Runs once with an atomic exchange of the two folders and once with the two-rename fallback;
  // the second pass installs over the already new bundle.
  for (bool atomic : {true, false}) {
    InstallOptions options;
    options.atomic_swap = atomic;
    ASSERT_TRUE(install_bundle(package, bundle, options).ok());
    EXPECT_EQ(state(), "new");
    EXPECT_EQ(entries_beside_bundle(), 1u);
  }
}

TEST_F(Install, AFailingStepLeavesTheOldBundleOrTheCompleteNewOne) {
  // The atomic path has staging, extract, swap, touch and cleanup steps, and the fallback moves to
  // a backup and then into place instead of swapping. A failure before the switch keeps the old
  // bundle; a failure after it keeps the new one and still reports success.
  const struct {
    InstallStep step;
    bool atomic;
    const char* expected;
  } cases[] = {
      {InstallStep::staging, true, "old"},
      {InstallStep::extract, true, "old"},
      {InstallStep::swap, true, "old"},
      {InstallStep::touch, true, "new"},
      {InstallStep::cleanup, true, "new"},
      {InstallStep::move_to_backup, false, "old"},
      {InstallStep::move_into_place, false, "old"},  // the backup is put back
  };
  for (const auto& c : cases) {
    // Reset to 1.0.0 for each case, since a case that ends in new leaves 2.0.0 behind.
    std::filesystem::remove_all(bundle);
    testing::make_bundle(bundle, "1.0.0");
    InstallOptions options;
    options.atomic_swap = c.atomic;
    // before_step returns an errno to fail that step, or 0 to let it run.
    options.before_step = [&](InstallStep step) { return step == c.step ? EIO : 0; };
    const auto status = install_bundle(package, bundle, options);
    EXPECT_EQ(status.ok(), std::string(c.expected) == "new") << step_name(c.step);
    EXPECT_EQ(state(), c.expected) << step_name(c.step);
    EXPECT_EQ(entries_beside_bundle(), 1u) << step_name(c.step);
  }
}

TEST_F(Install, AKilledInstallLeavesTheOldBundleOrTheCompleteNewOne) {
  for (InstallStep stop : {InstallStep::staging, InstallStep::extract, InstallStep::swap,
                           InstallStep::touch, InstallStep::cleanup}) {
    std::filesystem::remove_all(bundle);
    testing::make_bundle(bundle, "1.0.0");
    // The install runs in a forked child that calls _exit(0) just before the chosen step, so no
    // cleanup code runs; exit code 3 would mean the step was never reached.
    const pid_t child = fork();
    if (child == 0) {
      InstallOptions options;
      options.before_step = [&](InstallStep step) {
        if (step == stop) _exit(0);
        return 0;
      };
      (void)install_bundle(package, bundle, options);
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Status 0 proves the stop point was reached rather than the install running to its end.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step_name(stop);
    const std::string found = state();
    EXPECT_TRUE(found == "old" || found == "new") << step_name(stop) << ": " << found;
    // Recovery must not change which version is present, only remove what the interrupted run left
    // beside it.
    recover_interrupted_install(bundle);
    EXPECT_EQ(state(), found);
    EXPECT_EQ(entries_beside_bundle(), 1u) << step_name(stop);
  }
}

TEST_F(Install, TheNextInstallRepairsOneKilledBetweenTheTwoRenames) {
  // Without an atomic exchange the bundle's path is empty between the two renames.
  const pid_t child = fork();
  if (child == 0) {
    InstallOptions options;
    options.atomic_swap = false;
    options.before_step = [](InstallStep step) {
      // Stops after the old bundle went to its backup but before the new one moved in.
      if (step == InstallStep::move_into_place) _exit(0);
      return 0;
    };
    (void)install_bundle(package, bundle, options);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(state(), "missing");
  // Recovery moves the backup back to the bundle's path.
  recover_interrupted_install(bundle);
  EXPECT_EQ(state(), "old");
  EXPECT_EQ(entries_beside_bundle(), 1u);
}

TEST_F(Install, RefusedPermissionGoesThroughThePrivilegedMove) {
  std::vector<std::string> seen;
  InstallOptions options;
  // EACCES at swap counts as refused permission, which routes the move through run_privileged
  // instead of failing.
  options.before_step = [](InstallStep step) { return step == InstallStep::swap ? EACCES : 0; };
  // A stand-in for pkexec, which needs polkit: runs its command as root would.
  options.run_privileged = [&](const std::vector<std::string>& argv) {
    seen = argv;
    // Drops argv[0], "pkexec", and runs the rest directly, so the privileged move's own command
    // does the work.
    return run_command({argv.begin() + 1, argv.end()});
  };
  ASSERT_TRUE(install_bundle(package, bundle, options).ok());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "pkexec");
  // The bundle path is expected as argv[5]; reordering the privileged command's arguments breaks
  // this index.
  EXPECT_EQ(seen[5], bundle.string());
  EXPECT_EQ(state(), "new");
  EXPECT_EQ(entries_beside_bundle(), 1u);
}

TEST_F(Install, ACancelledPasswordPromptKeepsTheOldBundle) {
  InstallOptions options;
  // Here permission is refused at staging and the privileged command fails, so the install reports
  // one error and leaves the old bundle with nothing beside it.
  options.before_step = [](InstallStep step) { return step == InstallStep::staging ? EACCES : 0; };
  options.run_privileged = [](const std::vector<std::string>&) {
    return shell::Status(shell::make_error("pkexec failed with status 126"));
  };
  const auto status = install_bundle(package, bundle, options);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Failed to move the new app into place");
  EXPECT_EQ(state(), "old");
  EXPECT_EQ(entries_beside_bundle(), 1u);
}

TEST_F(Install, AHostilePackageFailsBeforeTheBundleIsTouched) {
  const auto evil = folder.path / "evil";
  std::filesystem::create_directories(evil / "Orvu");
  // The link climbs out of the package, so extraction refuses it before anything at the bundle's
  // path changes.
  std::filesystem::create_symlink("../../../../outside", evil / "Orvu" / "link");
  testing::pack(evil / "Orvu", package);
  const auto status = install_bundle(package, bundle);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "the package entry \"Orvu/link\" is a link that points outside the package folder");
  EXPECT_EQ(state(), "old");
  EXPECT_EQ(entries_beside_bundle(), 1u);
}

}  // namespace
}  // namespace orvu::updates
