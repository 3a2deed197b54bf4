/*
 * Tests the updater wiring done at startup. make_updater_context turns the configuration into an
 * updater context and refuses a plain-http endpoint, make_builder lays out the services in a fixed
 * order, and relaunch_argv composes the restart command line. The last test drives the process
 * service's restart command and then its exit run event inside a forked death-test child. The exit
 * code of the program that replaces the child, and the file that program writes, show that the
 * real restart path ran.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/startup.h"
#include "shell/services/process.h"
#include "shell/testing/recording_app.h"
#include "shell/testing/fake_invocation.h"
#include "updates/temp_dir.h"

namespace orvu::app {
namespace {

using ::testing::ElementsAre;

TEST(StartupUpdater, TheUpdaterIsTheThirdServiceAndAnHttpEndpointIsFatal) {
  config::Config config = config::create_config();
  auto context = make_updater_context(config);
  ASSERT_TRUE(context.ok()) << context.error().message;
  // Only non-emptiness is checked, since the path depends on where the test binary runs.
  EXPECT_FALSE(context.value().executable.empty());  // the running test binary
  // The order is relied on below: the restart test takes services()[3] as the process service, so
  // moving a service breaks that test too.
  EXPECT_THAT(make_builder(context.value()).service_names(),
              ElementsAre("opener", "notification", "updater", "process", "dialog",
                          "window-state"));

  // Replacing the endpoint list with one http address is enough to make context creation fail, and
  // the message is compared verbatim.
  config.service_settings["updater"]["endpoints"] = {"http://api.orvu.app/api/update/check"};
  auto refused = make_updater_context(config);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(StartupUpdater, ARestartRunsTheBundlesExecutableWithTheSameArguments) {
  // The first element, the name the program was invoked under, is replaced by the given executable
  // path, and the remaining arguments stay in order, including the empty one.
  EXPECT_THAT(relaunch_argv("/opt/Orvu/orvu", {"./orvu", "--minimized", ""}),
              ElementsAre("/opt/Orvu/orvu", "--minimized", ""));
  // An empty argument list still yields the executable alone.
  EXPECT_THAT(relaunch_argv("/opt/Orvu/orvu", {}), ElementsAre("/opt/Orvu/orvu"));

  // A new version that renamed its executable is started under the new name.
  auto folder = updates::make_temp_dir(std::filesystem::temp_directory_path(), "orvu-relaunch-");
  ASSERT_TRUE(folder.ok());
  // The Info.plist sits in Contents, beside the MacOS folder that holds the running executable,
  // and its CFBundleExecutable value names the file relaunch_argv runs: orvu-next in the same
  // MacOS folder instead of orvu.
  const auto contents = folder.value().path / "Orvu.app" / "Contents";
  std::filesystem::create_directories(contents / "MacOS");
  std::ofstream(contents / "Info.plist")
      << "<plist><dict><key>CFBundleExecutable</key><string>orvu-next</string></dict></plist>";
  EXPECT_THAT(relaunch_argv(contents / "MacOS" / "orvu", {"orvu", "-v"}),
              ElementsAre((contents / "MacOS" / "orvu-next").string(), "-v"));
}

// The restart for real: the process ends, and the new one is the bundle's executable (a script
// here) with this process's arguments. Runs in a forked child, which the new program replaces.
TEST(StartupUpdater, TheProcessServiceRestartsIntoTheInstalledExecutable) {
  GTEST_FLAG_SET(death_test_style, "fast");  // fork only: the child keeps this process's arguments
  auto folder = updates::make_temp_dir(std::filesystem::temp_directory_path(), "orvu-restart-");
  ASSERT_TRUE(folder.ok());
  const auto bundle = folder.value().path / "Orvu";
  const auto out = folder.value().path / "arguments.txt";
  std::filesystem::create_directories(bundle);
  // The script writes each argument it receives on its own line to arguments.txt and exits with 7.
  // The child's own std::exit(0) cannot produce that code, so ExitedWithCode(7) shows that the
  // script took over the process.
  std::ofstream(bundle / "orvu") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                 << out.string() << "'\nexit 7\n";
  // owner_all gives the owner execute permission, which the exec needs.
  std::filesystem::permissions(bundle / "orvu", std::filesystem::perms::owner_all);

  // Only executable is set, and no Info.plist lies beside the script, so the restart is expected
  // to run this path itself.
  updates::UpdaterContext context;
  context.executable = bundle / "orvu";
  EXPECT_EXIT(
      {
        shell::Builder builder = make_builder(context);
        shell::Service& process = *builder.services()[3];
        shell::testing::RecordingApp app;
        (void)process.start(app);
        process.handle_command(
            app, std::make_shared<shell::testing::FakeInvocation>("plugin:process|restart", "{}"));
        process.run_event(app, shell::RunEvent{.kind = shell::RunEvent::Kind::Exit});
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
  std::string expected;
  // The expected text is this process's own arguments minus the program name, one per line, as the
  // script's printf loop writes them. With the fast style, the forked child has the same arguments
  // as the parent.
  const auto arguments = shell::services::own_arguments();
  for (size_t i = 1; i < arguments.size(); ++i) expected += arguments[i] + "\n";
  std::ifstream written(out);
  const std::string text((std::istreambuf_iterator<char>(written)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace orvu::app
