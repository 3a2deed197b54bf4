/*
 * Tests application set-up against RecordingApp. They check the order in which set-up installs the
 * menu bar, the global shortcuts and the tray, and that it stops at the first refusal and reports
 * that refusal's text. They also check how menus, shortcuts, tray clicks and focus loss reach the
 * windows afterwards. The fixture clears the process-wide mini pinned flag before and after each
 * test, because the flag outlives any single test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle.h"
#include "app/setup.h"
#include "shell/testing/recording_app.h"
#include "windows/mini_window.h"

namespace orvu::app {
namespace {

using namespace std::chrono_literals;
using shell::TrayIconEvent;
using shell::WindowEvent;
using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The full set-up log in order; the failure cases compare against a leading part of it.
// "add_menu_listener" appears twice, once after the menu bar and once after the tray.
const std::vector<std::string> kFullSetup{
    "set_app_menu",
    "add_menu_listener",
    "register_global_shortcuts",
    "register shortcut Super+Shift+T",
    "register shortcut Super+Shift+M",
    "create_tray main-tray",
    "add_menu_listener",
};

class Setup : public ::testing::Test {
 protected:
  void SetUp() override { windows::set_mini_pinned(false); }
  void TearDown() override { windows::set_mini_pinned(false); }

  std::shared_ptr<shell::testing::RecordingWindow> add_main() {
    auto main = app.add_window({.label = "main", .inner_size = {1000, 800}});
    main->state().inner_size = {1000, 800};
    return main;
  }

  RecordingApp app;
};

TEST_F(Setup, InstallsEverythingInOrder) {
  add_main();
  ASSERT_TRUE(setup(app));
  EXPECT_THAT(app.log_entries(), ElementsAreArray(kFullSetup));
  ASSERT_TRUE(app.app_menu);
  EXPECT_EQ(app.app_menu->items.size(), 3u);
  ASSERT_TRUE(app.tray("main-tray"));
  EXPECT_EQ(app.tray("main-tray")->menu().items.front().label, "\u23F8 Ready");
}

TEST_F(Setup, RescuesAMainWindowLyingOnNoMonitorAfterTheMenuBar) {
  auto main = add_main();
  // This position is far enough out that the centre lies on no monitor, so set-up logs a center
  // between the menu bar and the first listener.
  main->state().position = {5000, 5000};
  ASSERT_TRUE(setup(app));
  const auto log = app.log_entries();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "set_app_menu");
  EXPECT_EQ(log[1], "main: center");
  EXPECT_EQ(log[2], "add_menu_listener");
}

// Without a main window the rescue logs nothing, and the remaining steps run unchanged.
TEST_F(Setup, CompletesWithoutAMainWindow) {
  ASSERT_TRUE(setup(app));
  EXPECT_THAT(app.log_entries(), ElementsAreArray(kFullSetup));
}

TEST_F(Setup, StopsAtTheFirstFailureWithItsText) {
  const struct {
    const char* name;
    std::function<void(RecordingApp&)> arrange;
    std::string error;
    size_t steps_done;  // leading entries of the full set-up log that happened
  } cases[] = {
      {"menu bar refused", [](RecordingApp& a) { a.fail_app_menu = "no menu bar"; }, "no menu bar",
       1},
      {"shortcut service refused", [](RecordingApp& a) { a.fail_shortcut_service = "no X11"; },
       "no X11", 3},
      {"first shortcut taken", [](RecordingApp& a) { a.refused_shortcuts = {"Super+Shift+T"}; },
       "Super+Shift+T is already taken", 4},
      {"second shortcut taken", [](RecordingApp& a) { a.refused_shortcuts = {"Super+Shift+M"}; },
       "Super+Shift+M is already taken", 5},
      {"tray refused", [](RecordingApp& a) { a.fail_tray_create = "no watcher"; }, "no watcher", 6},
  };
  // Each case uses a fresh app, so one refusal never carries into the next case. Example: a taken
  // Super+Shift+M leaves 5 entries, ending with its own register line, and no tray.
  for (const auto& c : cases) {
    RecordingApp fresh;
    c.arrange(fresh);
    auto status = setup(fresh);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
    EXPECT_THAT(fresh.log_entries(),
                ElementsAreArray(kFullSetup.begin(), kFullSetup.begin() + c.steps_done))
        << c.name;
  }
}

TEST_F(Setup, FirstShortcutRefusedLeavesNoTrayAndNoSecondShortcut) {
  app.refused_shortcuts = {"Super+Shift+T"};
  ASSERT_FALSE(setup(app));
  EXPECT_FALSE(app.tray("main-tray"));
  // Registration stops at the refused first shortcut, so the second one is never attempted.
  EXPECT_TRUE(app.shortcuts->registered.empty());
}

TEST_F(Setup, SecondShortcutRefusedKeepsTheFirst) {
  app.refused_shortcuts = {"Super+Shift+M"};
  ASSERT_FALSE(setup(app));
  EXPECT_TRUE(app.shortcuts->is_registered(windows::kShowMainShortcut));
}

TEST_F(Setup, WiresMenusShortcutsAndTrayIcon) {
  add_main();
  ASSERT_TRUE(setup(app));
  app.clear_log();

  // Four menu choices give three reloads of main and two tray-action events; the menu id
  // check_update is emitted as "check-update".
  app.choose_menu_item("reload");
  app.choose_menu_item("force_reload");
  app.choose_menu_item("complete");
  app.choose_menu_item("check_update");
  EXPECT_THAT(
      app.log_entries(),
      ElementsAre("main: eval window.location.reload()", "main: eval window.location.reload()",
                  "main: eval window.location.reload()", "emit tray-action \"complete\"",
                  "emit tray-action \"check-update\""));

  app.clear_log();
  app.shortcut(windows::kToggleMiniShortcut, shell::ShortcutState::Pressed);
  // The release logs nothing, and the left-button click on the tray icon, with mini now visible,
  // logs the mini window's hide.
  app.shortcut(windows::kToggleMiniShortcut, shell::ShortcutState::Released);
  app.tray_icon_event("main-tray", {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                                    TrayIconEvent::ButtonState::Up});
  app.shortcut(windows::kShowMainShortcut, shell::ShortcutState::Pressed);
  // WEB_APP_BASE_URL comes from the configuration at run time, so the expected address follows it.
  EXPECT_THAT(app.log_entries(), ElementsAre("create mini " + windows::WEB_APP_BASE_URL + "/mini",
                                             "mini: hide", "main: show", "main: set_focus"));
}

TEST_F(Setup, WindowEventsRunTheFocusLossRule) {
  ASSERT_TRUE(setup(app));
  // Creates the mini window through the shortcut, so the focus rule finds a window labelled
  // "mini".
  app.shortcut(windows::kToggleMiniShortcut, shell::ShortcutState::Pressed);
  auto mini = app.get_webview_window("mini");
  ASSERT_TRUE(mini);
  app.clear_log();

  WindowEvent lost{.kind = WindowEvent::Kind::Focused, .focused = false};
  on_window_event(app, mini, lost);
  // Focus loss schedules a hide but never marks a close as prevented.
  EXPECT_FALSE(lost.close_prevented);
  // Bounded wait for the timer thread; nothing about its speed is asserted.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  // Polls every 5 ms; the 20 s limit only turns a missing hide into a failure instead of a hang.
  while (app.log_entries().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  // Exactly one hide, because the flag is still unpinned when the timer thread wakes.
  EXPECT_THAT(app.log_entries(), ElementsAre("mini: hide"));
}

}  // namespace
}  // namespace orvu::app
