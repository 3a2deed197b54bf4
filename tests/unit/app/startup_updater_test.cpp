#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/startup.h"
#include "updates/temp_dir.h"

namespace orvu::app {
namespace {

using ::testing::ElementsAre;

TEST(StartupUpdater, TheUpdaterIsTheThirdServiceAndAnHttpEndpointIsFatal) {
  config::Config config = config::create_config();
  auto context = make_updater_context(config);
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_FALSE(context.value().executable.empty());  // the running test binary
  // Notifications and dialogs are not built yet; the updater already follows the opener.
  EXPECT_THAT(make_builder(context.value()).service_names(),
              ElementsAre("opener", "updater", "process", "window-state"));

  config.service_settings["updater"]["endpoints"] = {"http://api.orvu.app/api/update/check"};
  auto refused = make_updater_context(config);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(StartupUpdater, ARestartRunsTheBundlesExecutableWithTheSameArguments) {
  EXPECT_THAT(relaunch_argv("/opt/Orvu/orvu", {"./orvu", "--minimized", ""}),
              ElementsAre("/opt/Orvu/orvu", "--minimized", ""));
  EXPECT_THAT(relaunch_argv("/opt/Orvu/orvu", {}), ElementsAre("/opt/Orvu/orvu"));

  // A new version that renamed its executable is started under the new name.
  auto folder = updates::make_temp_dir(std::filesystem::temp_directory_path(), "orvu-relaunch-");
  ASSERT_TRUE(folder.ok());
  const auto contents = folder.value().path / "Orvu.app" / "Contents";
  std::filesystem::create_directories(contents / "MacOS");
  std::ofstream(contents / "Info.plist")
      << "<plist><dict><key>CFBundleExecutable</key><string>orvu-next</string></dict></plist>";
  EXPECT_THAT(relaunch_argv(contents / "MacOS" / "orvu", {"orvu", "-v"}),
              ElementsAre((contents / "MacOS" / "orvu-next").string(), "-v"));
}

}  // namespace
}  // namespace orvu::app
