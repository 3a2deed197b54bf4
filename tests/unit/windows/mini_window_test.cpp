/*
 * Tests the mini window's toggle, the global shortcut handler and the delayed hide on focus loss,
 * all against a RecordingApp that logs every window call as a string. Each test drives the free
 * functions from windows/mini_window.h and then compares the app's log or window state with what
 * it expects. The pinned flag is set through a free function rather than through the app, so the
 * fixture clears it before and after every test to keep one test's pin from reaching the next. The
 * timer tests wait on a real background thread, bounded by generous deadlines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/testing/recording_app.h"
#include "windows/mini_window.h"

namespace orvu::windows {
namespace {

using namespace std::chrono_literals;
using shell::KeyCode;
using shell::Shortcut;
using shell::ShortcutState;
using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The URL is the base joined to "/mini", so the expected entry is correct only while the base has
// no trailing slash, which the first test checks.
std::string create_entry() { return "create mini " + WEB_APP_BASE_URL + "/mini"; }

// Linear scan; an empty log simply gives false.
bool contains(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// The hide timer is a real thread with a real sleep; this only bounds how long a test waits for
// its effect, it asserts nothing about speed.
bool wait_for_entry(RecordingApp& app, const std::string& entry) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (contains(app.log_entries(), entry)) return true;
    std::this_thread::sleep_for(5ms);
  }
  // Reached only after the 20 s deadline, polling every 5 ms, which is roughly 4000 checks.
  return false;
}

class MiniWindow : public ::testing::Test {
 protected:
  // Reset on both sides so a test that pins and then fails an assertion cannot leave the flag set
  // for the next one.
  void SetUp() override { set_mini_pinned(false); }
  void TearDown() override { set_mini_pinned(false); }

  // A fresh app per test, so every test starts with no windows and an empty log.
  RecordingApp app;
};

TEST_F(MiniWindow, FirstToggleCreatesItWithItsSettings) {
  toggle_mini_window(app);
  EXPECT_THAT(app.log_entries(), ElementsAre(create_entry()));
  auto mini = app.window("mini");
  ASSERT_TRUE(mini);
  const shell::WindowSettings& s = mini->settings();
  const shell::Color clear{0, 0, 0, 0};
  EXPECT_EQ(s.label, "mini");
  EXPECT_EQ(s.url, WEB_APP_BASE_URL + "/mini");
  EXPECT_EQ(WEB_APP_BASE_URL.back() == '/', false);
  EXPECT_EQ(s.title, "Orvu");
  EXPECT_EQ(s.inner_size, (shell::LogicalSize{400, 150}));
  EXPECT_FALSE(s.min_inner_size);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_TRUE(s.visible_on_all_workspaces);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.transparent);
  EXPECT_FALSE(s.overlay_title_bar);
  EXPECT_EQ(s.background_color, clear);
  EXPECT_EQ(s.webview_background_color, clear);
  EXPECT_EQ(s.related_to, "main");
}

// After the first toggle creates the window, toggles only alternate between hide and show plus
// focus, and no further create entry appears.
TEST_F(MiniWindow, LaterTogglesHideAndShowWithoutRecreating) {
  toggle_mini_window(app);
  set_mini_pinned(true);  // pinning plays no part in a toggle
  app.clear_log();
  toggle_mini_window(app);
  toggle_mini_window(app);
  toggle_mini_window(app);
  EXPECT_THAT(app.log_entries(),
              ElementsAre("mini: hide", "mini: show", "mini: set_focus", "mini: hide"));
}

// With the visibility query failing, the toggle takes the window as hidden and tries to show it
// rather than hide it.
TEST_F(MiniWindow, FailedVisibilityQueryCountsAsHidden) {
  toggle_mini_window(app);
  app.window("mini")->fail("is_visible");
  app.window("mini")->fail("show");
  app.clear_log();
  toggle_mini_window(app);
  // The focus request is still made after a failed show.
  EXPECT_THAT(app.log_entries(), ElementsAre("mini: show", "mini: set_focus"));
}

// The error goes to stderr with this exact wording, no window is kept, and a later toggle tries
// creation again, giving two create entries.
TEST_F(MiniWindow, FailedCreationIsReportedAndRetriedOnTheNextToggle) {
  app.fail_create = "no display";
  ::testing::internal::CaptureStderr();
  toggle_mini_window(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to create mini window: no display\n");
  EXPECT_FALSE(app.window("mini"));

  app.fail_create.clear();
  toggle_mini_window(app);
  EXPECT_TRUE(app.window("mini"));
  EXPECT_THAT(app.log_entries(), ElementsAre(create_entry(), create_entry()));
}

// The cases share one app and run in order, so the "toggle again hides" case depends on the
// earlier press having created the mini window; only the log is cleared between cases. The last
// four show that a shortcut must match both key and modifier set exactly.
TEST_F(MiniWindow, ShortcutsActOnPressOnly) {
  // The main window starts hidden, so the show-main press produces a show and a focus request.
  app.add_window({.label = "main", .visible = false});
  const Shortcut other_key{{.super = true, .shift = true}, KeyCode::KeyN};
  const Shortcut fewer_modifiers{{.super = true}, KeyCode::KeyM};
  const Shortcut control_not_super{{.shift = true, .control = true}, KeyCode::KeyT};
  const Shortcut extra_modifier{{.super = true, .shift = true, .alt = true}, KeyCode::KeyM};
  const struct {
    const char* name;
    Shortcut shortcut;
    ShortcutState state;
    std::vector<std::string> log;
  } cases[] = {
      {"show main on press",
       kShowMainShortcut,
       ShortcutState::Pressed,
       {"main: show", "main: set_focus"}},
      {"show main release ignored", kShowMainShortcut, ShortcutState::Released, {}},
      {"toggle mini on press", kToggleMiniShortcut, ShortcutState::Pressed, {create_entry()}},
      {"toggle mini release ignored", kToggleMiniShortcut, ShortcutState::Released, {}},
      {"toggle again hides", kToggleMiniShortcut, ShortcutState::Pressed, {"mini: hide"}},
      {"other key", other_key, ShortcutState::Pressed, {}},
      {"fewer modifiers", fewer_modifiers, ShortcutState::Pressed, {}},
      {"control instead of super", control_not_super, ShortcutState::Pressed, {}},
      {"extra modifier", extra_modifier, ShortcutState::Pressed, {}},
  };
  for (const auto& c : cases) {
    app.clear_log();
    handle_shortcut(app, c.shortcut, c.state);
    EXPECT_EQ(app.log_entries(), c.log) << c.name;
  }
}

// With no main window registered, the show-main shortcut logs nothing at all.
TEST_F(MiniWindow, ShowMainShortcutWithoutMainWindowDoesNothing) {
  handle_shortcut(app, kShowMainShortcut, ShortcutState::Pressed);
  EXPECT_THAT(app.log_entries(), IsEmpty());
}

TEST_F(MiniWindow, TheShortcutsAreSuperShiftTAndM) {
  EXPECT_EQ(shell::describe(kShowMainShortcut), "Super+Shift+T");
  EXPECT_EQ(shell::describe(kToggleMiniShortcut), "Super+Shift+M");
}

// True, meaning a hide was scheduled, is returned only for a window labelled exactly "mini" that
// lost focus while unpinned; "minis", a null window, a focus gain and a pinned window all give
// false.
TEST_F(MiniWindow, FocusLossSchedulesAHideOnlyForTheUnpinnedMiniWindow) {
  auto mini = app.add_window({.label = "mini"});
  auto main = app.add_window({.label = "main"});
  auto minis = app.add_window({.label = "minis"});
  EXPECT_FALSE(on_mini_focus_changed(mini, true));
  EXPECT_FALSE(on_mini_focus_changed(main, false));
  EXPECT_FALSE(on_mini_focus_changed(minis, false));
  EXPECT_FALSE(on_mini_focus_changed(nullptr, false));
  set_mini_pinned(true);
  EXPECT_FALSE(on_mini_focus_changed(mini, false));
  EXPECT_THAT(app.log_entries(), IsEmpty());
}

// Once a hide is scheduled, regaining focus does not cancel it, and the window still ends up
// hidden.
TEST_F(MiniWindow, UnpinnedFocusLossHidesLaterEvenIfFocusComesBack) {
  toggle_mini_window(app);
  auto mini = app.get_webview_window("mini");
  app.clear_log();
  ASSERT_TRUE(on_mini_focus_changed(mini, false));
  EXPECT_FALSE(on_mini_focus_changed(mini, true));
  ASSERT_TRUE(wait_for_entry(app, "mini: hide"));
  EXPECT_FALSE(app.window("mini")->state().visible);
}

// The callback runs when the timer ends even if it skips the hide, so the test waits on it and
// then checks that no hide was logged.
TEST_F(MiniWindow, PinningBeforeTheTimerFiresCancelsTheHide) {
  toggle_mini_window(app);
  app.clear_log();
  std::promise<void> finished;
  // A longer delay than the real one, so a stalled test thread still pins in time.
  hide_later_unless_pinned(app.get_webview_window("mini"), 2s, [&finished] { finished.set_value(); });
  set_mini_pinned(true);
  ASSERT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_THAT(app.log_entries(), IsEmpty());
  EXPECT_TRUE(app.window("mini")->state().visible);
}

// The hide attempt is still logged when it fails, and the callback still runs.
TEST_F(MiniWindow, TimerHidesWhenStillUnpinnedAndIgnoresAFailedHide) {
  toggle_mini_window(app);
  app.window("mini")->fail("hide");
  app.clear_log();
  std::promise<void> finished;
  hide_later_unless_pinned(app.get_webview_window("mini"), kMiniHideDelay,
                           [&finished] { finished.set_value(); });
  ASSERT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_THAT(app.log_entries(), ElementsAre("mini: hide"));
}

}  // namespace
}  // namespace orvu::windows
