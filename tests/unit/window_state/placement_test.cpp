/*
 * Checks two parts of window placement, both through named table rows so a failure names its case.
 * intersects says whether a saved window record lies on a monitor. capture copies a window's live
 * state into a record under a set of flags. Per the tables, a record is on a monitor when one of
 * its four corners falls inside the monitor's half-open area, with sums that do not wrap at 32
 * bits. Capture keeps the size and position of a maximized or minimized window, and drops the size
 * when either side is zero.
 */
#include "window_state/placement.h"

#include <gtest/gtest.h>

#include <limits>

#include "window_state/test_support.h"

namespace orvu::window_state {
namespace {

// Wrap arithmetic: kMax - 10 plus 100 is kMax + 90, which wrapped would land at kMin + 89, inside
// the far-left monitor. 2000 + 4294965796 wrapped would be 500. A monitor at kMin with width
// 4294967295 ends exactly at kMax.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct CornerCase {
  const char* name;
  int32_t x, y;
  uint32_t width, height;
  shell::Monitor monitor;
  bool expected;
};

// A monitor named "m" at scale 1.0 with the given position and size.
shell::Monitor monitor(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  return shell::Monitor{"m", {x, y}, {width, height}, 1.0};
}

class Intersects : public ::testing::TestWithParam<CornerCase> {};

TEST_P(Intersects, WhenACornerLiesOnTheMonitor) {
  const CornerCase& c = GetParam();
  WindowRecord record;
  record.x = c.x;
  record.y = c.y;
  record.width = c.width;
  record.height = c.height;
  // Only the four corners count, which is why a window that covers the monitor, or crosses it as a
  // band, gives false.
  EXPECT_EQ(intersects(record, c.monitor), c.expected);
}

const shell::Monitor kFullHd = monitor(0, 0, 1920, 1080);
// Spans x from -1280 up to 0 and y from -200 up to 824, with the end values excluded.
const shell::Monitor kLeftOfPrimary = monitor(-1280, -200, 1280, 1024);

// Worked edges: at x=-800 with width 800 the right corners sit at x=0, the monitor's first column,
// so they count. At x=-801 they sit at -1, outside. x=1920 is one past the last column, 1919, and
// is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, Intersects,
    ::testing::Values(
        CornerCase{"Inside", 100, 100, 800, 600, kFullHd, true},
        CornerCase{"TopLeftOnOrigin", 0, 0, 800, 600, kFullHd, true},
        CornerCase{"OnlyTopLeftInside", 1900, 1000, 800, 600, kFullHd, true},
        CornerCase{"OnlyBottomRightInside", -700, -500, 800, 600, kFullHd, true},
        CornerCase{"OnlyTopRightInside", -700, 1000, 800, 600, kFullHd, true},
        CornerCase{"OnlyBottomLeftInside", 1900, -500, 800, 600, kFullHd, true},
        CornerCase{"LeftEdgeOnRightEdgeExcluded", 1920, 0, 800, 600, kFullHd, false},
        CornerCase{"TopEdgeOnBottomEdgeExcluded", 0, 1080, 800, 600, kFullHd, false},
        CornerCase{"LastPixelColumnIncluded", 1919, 1079, 800, 600, kFullHd, true},
        CornerCase{"RightCornerOnLeftEdgeIncluded", -800, 0, 800, 600, kFullHd, true},
        CornerCase{"RightCornerJustLeftExcluded", -801, 0, 800, 600, kFullHd, false},
        CornerCase{"FarAway", 5000, 5000, 800, 600, kFullHd, false},
        CornerCase{"NegativeMonitor", -1000, 0, 800, 600, kLeftOfPrimary, true},
        CornerCase{"NegativeMonitorRightEdgeExcluded", 0, 0, 800, 600, kLeftOfPrimary, false},
        CornerCase{"NegativeMonitorTopEdge", -1280, -200, 1, 1, kLeftOfPrimary, true},
        CornerCase{"AboveNegativeMonitor", -1000, -801, 800, 600, kLeftOfPrimary, false},
        CornerCase{"CoversMonitorWithNoCornerInside", -10, -10, 1940, 1100, kFullHd, false},
        CornerCase{"CrossesMonitorAsABand", -10, 100, 1940, 200, kFullHd, false},
        CornerCase{"ZeroSizeOnMonitor", 10, 10, 0, 0, kFullHd, true},
        // 32-bit wrapping would put the right edge near kMin, on the far-left monitor.
        CornerCase{"RightEdgeDoesNotWrap", kMax - 10, 0, 100, 100, monitor(kMin, 0, 1000, 1000),
                   false},
        CornerCase{"HugeWidthDoesNotWrap", 2000, 0, 4294965796u, 100, monitor(0, 0, 1000, 1000),
                   false},
        CornerCase{"MonitorEndDoesNotWrap", kMax - 5, 0, 1, 1, monitor(kMax - 10, 0, 100, 100),
                   true},
        CornerCase{"HugeMonitor", kMin, kMin, 1, 1, monitor(kMin, kMin, 4294967295u, 4294967295u),
                   true}),
    [](const auto& test) { return std::string(test.param.name); });

using shell::testing::RecordingApp;
using shell::testing::RecordingWindow;

// One capture row: the flags, the window's live maximized and minimized state and inner size, and
// the record expected afterwards.
struct CaptureCase {
  const char* name;
  StateFlags flags;
  bool maximized, minimized;
  shell::PhysicalSize size;
  WindowRecord expected;
};

class Capture : public ::testing::TestWithParam<CaptureCase> {};

// The record starts as {100x200 at 10,20, prev 1,2}; the window is 640x480 at 300,400, decorated,
// visible, full screen.
TEST_P(Capture, FollowsTheWindowStateRules) {
  const CaptureCase& c = GetParam();
  RecordingApp app;
  auto window = app.add_window(testing::window_settings("main"));
  auto& state = window->state();
  state.position = {300, 400};
  state.inner_size = c.size;
  state.maximized = c.maximized;
  state.minimized = c.minimized;
  state.visible = true;
  state.decorated = false;
  state.fullscreen = true;
  // The fields in order are width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
  // fullscreen. No row expects prev_x or prev_y to change.
  WindowRecord record{100, 200, 10, 20, 1, 2, false, false, true, false};
  ASSERT_TRUE(capture(*window, record, c.flags).ok());
  EXPECT_EQ(record, c.expected);
}

// Worked rows: "ZeroWidthNotStored" keeps 100x200 but takes 300,400, so one zero side drops the
// whole size. "SizeOnly" with a maximized window changes nothing. "MinimizedKeepsSizeAndPosition"
// stores maximized as false. Flags 0 change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Capture,
    ::testing::Values(CaptureCase{"All",
                                  ALL,
                                  false,
                                  false,
                                  {640, 480},
                                  {640, 480, 300, 400, 1, 2, false, true, false, true}},
                      CaptureCase{"MaximizedKeepsSizeAndPosition",
                                  ALL,
                                  true,
                                  false,
                                  {640, 480},
                                  {100, 200, 10, 20, 1, 2, true, true, false, true}},
                      CaptureCase{"MinimizedKeepsSizeAndPosition",
                                  ALL,
                                  false,
                                  true,
                                  {640, 480},
                                  {100, 200, 10, 20, 1, 2, false, true, false, true}},
                      CaptureCase{"ZeroWidthNotStored",
                                  ALL,
                                  false,
                                  false,
                                  {0, 480},
                                  {100, 200, 300, 400, 1, 2, false, true, false, true}},
                      CaptureCase{"ZeroHeightNotStored",
                                  SIZE,
                                  false,
                                  false,
                                  {640, 0},
                                  {100, 200, 10, 20, 1, 2, false, false, true, false}},
                      CaptureCase{"SizeOnly",
                                  SIZE,
                                  true,
                                  false,
                                  {640, 480},
                                  {100, 200, 10, 20, 1, 2, false, false, true, false}},
                      CaptureCase{"PositionOnly",
                                  POSITION,
                                  false,
                                  false,
                                  {640, 480},
                                  {100, 200, 300, 400, 1, 2, false, false, true, false}},
                      CaptureCase{"FlagsOnly",
                                  MAXIMIZED | VISIBLE | DECORATIONS | FULLSCREEN,
                                  true,
                                  false,
                                  {640, 480},
                                  {100, 200, 10, 20, 1, 2, true, true, false, true}},
                      CaptureCase{"Nothing",
                                  0,
                                  true,
                                  true,
                                  {640, 480},
                                  {100, 200, 10, 20, 1, 2, false, false, true, false}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Capture, EndsAtTheFirstFailingQuery) {
  RecordingApp app;
  auto window = app.add_window(testing::window_settings("main"));
  // From here the window reports an error for is_minimized, and capture returns that error's
  // message unchanged.
  window->fail("is_minimized");
  WindowRecord record;
  const shell::Status status = capture(*window, record, ALL);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "is_minimized failed");
  EXPECT_TRUE(capture(*window, record, MAXIMIZED).ok());  // is_minimized not asked
}

}  // namespace
}  // namespace orvu::window_state
