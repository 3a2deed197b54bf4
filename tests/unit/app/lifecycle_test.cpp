/*
 * Tests the application's window-event and run-event handlers and its configuration start-up,
 * driving them through RecordingApp, which logs each window request as "label: action". A close
 * request must hide the window and prevent the close for any label, even when hiding fails. Reopen
 * shows the main window only when nothing is visible, and other run events log nothing.
 * Configuration must be created on a thread with room for a deep stack, and an exception thrown
 * there must come back as a prefixed message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "app/startup.h"
#include "shell/testing/recording_app.h"

namespace orvu::app {
namespace {

using shell::RunEvent;
using shell::WindowEvent;
using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Lifecycle, CloseRequestHidesAndPreventsForEveryLabel) {
  RecordingApp app;
  for (const char* label : {"main", "mini"}) {
    auto window = app.add_window({.label = label});
    WindowEvent close{.kind = WindowEvent::Kind::CloseRequested};
    on_window_event(app, window, close);
    EXPECT_TRUE(close.close_prevented) << label;
    EXPECT_FALSE(window->state().visible) << label;
  }
  // The log keeps call order across both windows: one hide each.
  EXPECT_THAT(app.log_entries(), ElementsAre("main: hide", "mini: hide"));
}

TEST(Lifecycle, CloseIsPreventedEvenWhenHidingFails) {
  RecordingApp app;
  auto window = app.add_window({.label = "main"});
  window->fail("hide");
  WindowEvent close{.kind = WindowEvent::Kind::CloseRequested};
  on_window_event(app, window, close);
  EXPECT_TRUE(close.close_prevented);
}

TEST(Lifecycle, ReopenShowsMainOnlyWhenNothingIsVisible) {
  RecordingApp app;
  app.add_window({.label = "main", .visible = false});
  // The event's has_visible_windows decides, not the main window's own state: main is hidden here,
  // yet the first Reopen logs nothing.
  on_run_event(app, {.kind = RunEvent::Kind::Reopen, .has_visible_windows = true});
  EXPECT_THAT(app.log_entries(), IsEmpty());
  on_run_event(app, {.kind = RunEvent::Kind::Reopen, .has_visible_windows = false});
  EXPECT_THAT(app.log_entries(), ElementsAre("main: show", "main: set_focus"));
}

TEST(Lifecycle, OtherRunEventsDoNothing) {
  RecordingApp app;
  app.add_window({.label = "main", .visible = false});
  for (auto kind : {RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit}) {
    on_run_event(app, {.kind = kind});
  }
  EXPECT_THAT(app.log_entries(), IsEmpty());
  EXPECT_FALSE(app.exit_code.has_value());
}

TEST(Startup, ConfigurationIsCreatedOnAThreadWithALargeStack) {
  auto config = create_config_on_thread([] {
    // Deeper than a default 8 MiB main stack could hold after start-up, but within the thread's.
    volatile char frame[6 * 1024 * 1024];
    // Writing both ends of the volatile 6 MiB array makes the frame really occupy the thread's
    // stack.
    frame[0] = 1;
    frame[sizeof(frame) - 1] = 1;
    return config::create_config();
  });
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config.value().product_name, "Orvu");
}

TEST(Startup, AFailingConfigurationIsReported) {
  auto config = create_config_on_thread([]() -> config::Config { throw std::runtime_error("bad address"); });
  ASSERT_FALSE(config.ok());
  // The exception's what() text follows the fixed prefix.
  EXPECT_EQ(config.error().message, "creating the generated configuration failed: bad address");
}

}  // namespace
}  // namespace orvu::app
