/*
 * Checks the main window helpers against a RecordingApp that logs each window request as "label:
 * action args". Showing must not stop at a failed step or touch the minimized state. The centre
 * test fixes the rule that decides whether a window counts as on screen. ensure_window_visible
 * centres windows that are off screen and, for maximized ones, unmaximizes and centres again,
 * while failed reads stop it before any request. reload_all_webviews asks every window to reload
 * and keeps going past a failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/testing/recording_app.h"
#include "windows/main_window.h"

namespace orvu::windows {
namespace {

using shell::Monitor;
using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

shell::WindowSettings main_settings() {
  shell::WindowSettings settings;
  settings.label = "main";
  settings.inner_size = {1000, 800};
  return settings;
}

// A failed show is logged and focus is still requested.
TEST(ShowMainWindow, ShowsThenFocusesEvenWhenShowFails) {
  RecordingApp app;
  auto main = app.add_window(main_settings());
  main->fail("show");
  show_main_window(app);
  EXPECT_THAT(app.log_entries(), ElementsAre("main: show", "main: set_focus"));
}

// Neither the minimized nor the focused flag may change.
TEST(ShowMainWindow, NeverUnminimizes) {
  RecordingApp app;
  auto main = app.add_window(main_settings());
  main->state().minimized = true;
  main->state().focused = false;
  show_main_window(app);
  EXPECT_TRUE(main->state().minimized);
  EXPECT_FALSE(main->state().focused);
}

// Only the window labelled "main" is acted on; other windows get no requests.
TEST(ShowMainWindow, WithoutMainWindowDoesNothing) {
  RecordingApp app;
  app.add_window({.label = "mini"});
  show_main_window(app);
  EXPECT_THAT(app.log_entries(), IsEmpty());
}

struct CentreCase {
  const char* name;
  shell::PhysicalPosition position;
  shell::PhysicalSize size;
  bool on_screen;
};

// The centre is position plus half the size, rounded down: 1001 wide at x=0 gives 500. Monitor
// bounds include the left and top edges but not the right and bottom ones. For example, 1870 +
// 100/2 = 1920 is on the primary's right edge and off, while -1330 + 50 = -1280 is on the left
// monitor's left edge and on. The last case must not wrap around in 32-bit arithmetic.
TEST(CentreOnSomeMonitor, EdgesAndArithmetic) {
  const std::vector<Monitor> monitors{{"left", {-1280, 0}, {1280, 1024}, 1.0},
                                      {"primary", {0, 0}, {1920, 1080}, 1.0}};
  const CentreCase cases[] = {
      {"1001 wide at x=0 has cx=500", {0, 0}, {1001, 100}, true},
      {"centre on the right edge is off", {1920 - 50, 0}, {100, 100}, false},
      {"centre on the bottom edge is off", {0, 1080 - 50}, {100, 100}, false},
      {"centre on the left edge is on", {-1280 - 50, 0}, {100, 100}, true},
      {"centre on the top edge is on", {100, -50}, {100, 100}, true},
      {"half off screen but centre on", {-1280 - 400, 500}, {1000, 100}, true},
      {"monitor to the left, negative x", {-900, 200}, {400, 300}, true},
      {"far right of everything", {4000, 0}, {400, 300}, false},
      {"below the left monitor", {-1000, 1030}, {400, 100}, false},
      {"near the 32-bit limit does not wrap", {INT32_MAX - 10, INT32_MAX - 10}, {UINT32_MAX, UINT32_MAX}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centre_on_some_monitor(c.position, c.size, monitors), c.on_screen) << c.name;
  }
  // With no monitors, no centre can be on screen.
  EXPECT_FALSE(centre_on_some_monitor({0, 0}, {100, 100}, {})) << "no monitors";
}

class EnsureWindowVisible : public ::testing::Test {
 protected:
  void SetUp() override {
    main = app.add_window(main_settings());
    main->state().inner_size = {1000, 800};
  }
  RecordingApp app;
  std::shared_ptr<shell::testing::RecordingWindow> main;
};

// The log stays empty, so the reads it makes are not logged and no request is sent.
TEST_F(EnsureWindowVisible, LeavesAWindowOnScreenAlone) {
  main->state().position = {-300, 100};
  ensure_window_visible(*main);
  EXPECT_THAT(app.log_entries(), IsEmpty());
}

TEST_F(EnsureWindowVisible, CentresAWindowOffEveryMonitor) {
  main->state().position = {5000, 5000};
  ensure_window_visible(*main);
  EXPECT_THAT(app.log_entries(), ElementsAre("main: center"));
  // 460,140 is what centring a 1000 by 800 window in a 1920 by 1080 area gives: (1920-1000)/2 and
  // (1080-800)/2.
  EXPECT_EQ(main->state().position, (shell::PhysicalPosition{460, 140}));
}

// A maximized window is centred, unmaximized, moved to 100,100 and centred again, in that order.
TEST_F(EnsureWindowVisible, MaximizedWindowIsCentredUnmaximizedMovedAndCentredAgain) {
  main->state().position = {5000, 5000};
  main->state().maximized = true;
  ensure_window_visible(*main);
  EXPECT_THAT(app.log_entries(), ElementsAre("main: center", "main: unmaximize",
                                             "main: set_position 100,100", "main: center"));
  EXPECT_FALSE(main->state().maximized);
}

// Without monitors the default position also counts as off screen.
TEST_F(EnsureWindowVisible, EmptyMonitorListCountsAsOffScreen) {
  app.monitors.clear();
  ensure_window_visible(*main);
  EXPECT_THAT(app.log_entries(), ElementsAre("main: center"));
}

// Each request fails, yet the full sequence still runs.
TEST_F(EnsureWindowVisible, FailedRequestsAreIgnored) {
  main->state().position = {5000, 5000};
  main->state().maximized = true;
  main->fail("center");
  main->fail("unmaximize");
  main->fail("set_position");
  ensure_window_visible(*main);
  EXPECT_THAT(app.log_entries(), ElementsAre("main: center", "main: unmaximize",
                                             "main: set_position 100,100", "main: center"));
}

// Each failing read in turn stops the run before any request. `heal` clears the failure before the
// next read is tried.
TEST_F(EnsureWindowVisible, FailedReadsStopBeforeAnyRequest) {
  main->state().position = {5000, 5000};
  for (const char* read : {"outer_position", "outer_size", "available_monitors"}) {
    main->fail(read);
    ensure_window_visible(*main);
    main->heal(read);
  }
  main->state().maximized = true;
  main->fail("is_maximized");
  ensure_window_visible(*main);
  // With is_maximized failing, the window is still centred but the unmaximize steps are skipped,
  // so the only entry comes from this run.
  EXPECT_THAT(app.log_entries(), ElementsAre("main: center")) << "only the last run centred";
}

TEST(ReloadAllWebviews, ReloadsEveryWindowAndSkipsFailures) {
  RecordingApp app;
  auto main = app.add_window(main_settings());
  app.add_window({.label = "mini"});
  main->fail("eval");
  reload_all_webviews(app);
  // The failed eval on "main" does not stop the reload of "mini".
  EXPECT_THAT(app.log_entries(), ElementsAre("main: eval window.location.reload()",
                                             "mini: eval window.location.reload()"));
}

TEST(ReloadAllWebviews, NoWindowsNoRequests) {
  RecordingApp app;
  reload_all_webviews(app);
  EXPECT_THAT(app.log_entries(), IsEmpty());
}

}  // namespace
}  // namespace orvu::windows
