/*
 * Drives WindowStateService the way the application does, with a private configuration folder.
 * start loads the state file, and window_created restores a window from its record through a fixed
 * order of window calls. window_event updates the record on moves, resizes and close requests, and
 * the exit run event writes the file. restore_state and save_window_state are the command entry
 * points, checked for flag limits and errors. The recording app logs every window call, so the
 * tests compare logs; the "mini" window's record is loaded, but the window is not restored or
 * tracked when created.
 */
#include "window_state/window_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "window_state/test_support.h"

namespace orvu::window_state {
namespace {

using shell::WindowEvent;
using shell::testing::RecordingApp;
using shell::testing::RecordingWindow;
using ::testing::ElementsAre;
using testing::file_text;
using ::testing::IsEmpty;
using testing::kIdentifier;
using testing::moved;
using testing::resized;

// 840x1600 at 312,96, previous position 300,90, not maximized, visible, decorated and not full
// screen. The restore logs in the first tests follow from these values.
constexpr WindowRecord kSaved{840, 1600, 312, 96, 300, 90, false, true, true, false};

// A service over a private configuration folder, started the way the application starts it.
class WindowStateTest : public ::testing::Test {
 protected:
  // folder_ is declared before config_home_, so the folder exists when the configuration home is
  // pointed at it.
  WindowStateTest() : config_home_(folder_.path()) {}

  std::filesystem::path state_path() const {
    return folder_.path() / kIdentifier / ".window-state.json";
  }
  void save_file(const std::vector<std::pair<std::string, WindowRecord>>& records) {
    testing::write_text(state_path(), file_text(records));
  }
  // A file must be written before this call, because start is when the service loads it.
  WindowStateService& start() {
    service_ = std::make_unique<WindowStateService>(testing::service_settings());
    EXPECT_TRUE(service_->start(app_).ok());
    return *service_;
  }
  // A hidden 800x600 window at 50,60, created the way the shell announces it.
  std::shared_ptr<RecordingWindow> create(const std::string& label) {
    auto window = app_.add_window(testing::window_settings(label, false));
    // The position is set before window_created, so a record taken from the live state sees 50,60.
    window->state().position = {50, 60};
    service_->window_created(app_, window);
    return window;
  }
  void deliver(const std::shared_ptr<RecordingWindow>& window, WindowEvent event) {
    service_->window_event(app_, window, event);
  }
  // at() throws for a label with no record, which fails the test.
  WindowRecord record(const std::string& label) { return service_->records().at(label); }

  testing::TemporaryFolder folder_;
  testing::ConfigHome config_home_;
  RecordingApp app_;
  std::unique_ptr<WindowStateService> service_;
};

// The restore order is decorations, position, size, full screen, then show and focus for a visible
// record; the record itself stays unchanged.
TEST_F(WindowStateTest, RestoresASavedRecordInOrder) {
  save_file({{"main", kSaved}});
  start();
  create("main");
  EXPECT_THAT(app_.log_entries(),
              ElementsAre("main: set_decorations true", "main: set_position 312,96",
                          "main: set_inner_size 840x1600", "main: set_fullscreen false",
                          "main: show", "main: set_focus"));
  EXPECT_EQ(record("main"), kSaved);
}

// A maximized record is placed at its previous position 300,90 rather than 312,96. The window is
// maximized after its size is set, and made full screen after that.
TEST_F(WindowStateTest, RestoresAMaximizedWindowAtItsPositionFromBeforeTheMaximize) {
  WindowRecord saved = kSaved;
  saved.maximized = true;
  saved.decorated = false;
  saved.fullscreen = true;
  save_file({{"main", saved}});
  start();
  create("main");
  EXPECT_THAT(app_.log_entries(),
              ElementsAre("main: set_decorations false", "main: set_position 300,90",
                          "main: set_inner_size 840x1600", "main: maximize",
                          "main: set_fullscreen true", "main: show", "main: set_focus"));
}

// With x at 5000 the record is expected to lie on no monitor of the app, so set_position is left
// out. A record that is not visible gets no show and no focus.
TEST_F(WindowStateTest, LeavesThePositionOfARecordOnNoMonitorAndAHiddenWindowHidden) {
  WindowRecord saved = kSaved;
  saved.x = 5000;
  saved.visible = false;
  save_file({{"main", saved}});
  start();
  auto window = create("main");
  EXPECT_THAT(app_.log_entries(),
              ElementsAre("main: set_decorations true", "main: set_inner_size 840x1600",
                          "main: set_fullscreen false"));
  EXPECT_FALSE(window->state().visible);
}

// With no file, the live state becomes the record: 800x600 at 50,60, and not visible, because it
// is taken before the show.
TEST_F(WindowStateTest, FirstStartTakesTheLiveStateThenShowsAndFocuses) {
  start();
  auto window = create("main");
  EXPECT_THAT(app_.log_entries(), ElementsAre("main: show", "main: set_focus"));
  EXPECT_TRUE(window->state().focused);
  EXPECT_EQ(record("main"), (WindowRecord{800, 600, 50, 60, 0, 0, false, false, true, false}));
}

// A default record is treated like a missing one, so the live width of 800 is taken.
TEST_F(WindowStateTest, ADefaultRecordCountsAsNoRecord) {
  save_file({{"main", WindowRecord{}}});
  start();
  create("main");
  EXPECT_THAT(app_.log_entries(), ElementsAre("main: show", "main: set_focus"));
  EXPECT_EQ(record("main").width, 800u);
}

// When the inner_size query fails, no window call is made and the record stays default.
TEST_F(WindowStateTest, AFailedRestoreAtCreationStillGivesTheWindowARecord) {
  start();
  auto window = app_.add_window(testing::window_settings("main"));
  window->fail("inner_size");
  service_->window_created(app_, window);
  EXPECT_THAT(app_.log_entries(), IsEmpty());
  EXPECT_EQ(record("main"), WindowRecord{});
}

TEST_F(WindowStateTest, TheMiniWindowIsNeitherRestoredNorTrackedNorSaved) {
  save_file({{"mini", kSaved}});
  start();
  auto mini = create("mini");
  deliver(mini, moved(1, 2));
  EXPECT_THAT(app_.log_entries(), IsEmpty());
  EXPECT_EQ(record("mini"), kSaved);  // loaded, kept, but left alone
}

// Each recorded move shifts the old position into prev: after 70,80 then 0,0, the record holds 0,0
// with prev 70,80.
TEST_F(WindowStateTest, MovesKeepThePreviousPosition) {
  start();
  auto window = create("main");
  deliver(window, moved(70, 80));
  deliver(window, moved(0, 0));  // e.g. into the maximized position
  const WindowRecord r = record("main");
  EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{0, 0, 70, 80}));
}

// Moves of a minimized window are dropped. When the is_minimized query fails, the window is taken
// as not minimized and the move is recorded.
TEST_F(WindowStateTest, MovesWhileMinimizedAreNotRecordedButAFailedQueryIsNoMinimize) {
  start();
  auto window = create("main");
  window->state().minimized = true;
  deliver(window, moved(70, 80));
  EXPECT_EQ(record("main").x, 50);

  window->fail("is_minimized");
  deliver(window, moved(70, 80));
  EXPECT_EQ(record("main").x, 70);
}

// Worked sequence: 1024 is recorded; the maximized 1920 is dropped; once undecorated, 1000x700 is
// recorded; the minimized 10x10 is dropped; a zero-width resize leaves 1000x700.
TEST_F(WindowStateTest, ResizesAreRecordedUnlessMinimizedOrMaximized) {
  start();
  auto window = create("main");
  deliver(window, resized(1024, 768));
  EXPECT_EQ(record("main").width, 1024u);

  window->state().maximized = true;
  deliver(window, resized(1920, 1080));
  EXPECT_EQ(record("main").width, 1024u);

  // Without a frame a window counts as not maximized here.
  window->state().decorated = false;
  deliver(window, resized(1000, 700));
  EXPECT_EQ(record("main").width, 1000u);

  // Resets the live state before each of the last two steps, so earlier flags do not carry over.
  window->state() = {};
  window->state().minimized = true;
  deliver(window, resized(10, 10));
  EXPECT_EQ(record("main").width, 1000u);

  window->state() = {};
  deliver(window, resized(0, 700));
  EXPECT_EQ(record("main").width, 1000u);
  EXPECT_EQ(record("main").height, 700u);
}

// A backend may report the moves and resizes a restore causes while the restore still runs.
class EchoingWindow : public RecordingWindow {
 public:
  using RecordingWindow::RecordingWindow;
  // Reports the move to the service at once, from inside the restore that caused it.
  shell::Status set_position(shell::PhysicalPosition position) override {
    auto status = RecordingWindow::set_position(position);
    WindowEvent event = testing::moved(position.x, position.y);
    service->window_event(*app, self.lock(), event);
    return status;
  }
  shell::Status set_inner_size(shell::PhysicalSize size) override {
    auto status = RecordingWindow::set_inner_size(size);
    WindowEvent event = testing::resized(size.width, size.height);
    service->window_event(*app, self.lock(), event);
    return status;
  }
  // Set by the test after construction. self is a weak_ptr because a shared_ptr to itself would
  // keep the window alive forever.
  WindowStateService* service = nullptr;
  shell::App* app = nullptr;
  std::weak_ptr<EchoingWindow> self;
};

TEST_F(WindowStateTest, ChangesMadeByARestoreAreNotRecordedAsMoves) {
  WindowRecord saved = kSaved;
  // A recorded echo of the restore's move to 300,90 would set x to 300 and prev to 312,96. The
  // record still matching the saved one shows that echoes during a restore are ignored.
  saved.maximized = true;  // placed at prev, so a recorded move would change x
  save_file({{"main", saved}});
  start();
  testing::WindowsApp app;
  auto window = std::make_shared<EchoingWindow>(app, testing::window_settings("main"));
  window->service = service_.get();
  window->app = &app;
  // self can only be set once the shared_ptr exists.
  window->self = window;
  app.own.push_back(window);
  service_->window_created(app, window);
  EXPECT_THAT(app.log_entries(), ::testing::Contains("main: set_position 300,90"));
  EXPECT_EQ(record("main"), saved);
}

// A close request captures the whole live state: 300x200 at 5,6, not visible, full screen, with
// prev still 0,0.
TEST_F(WindowStateTest, ACloseRequestCapturesTheLiveState) {
  start();
  auto window = create("main");
  auto& state = window->state();
  state.position = {5, 6};
  state.inner_size = {300, 200};
  state.visible = false;
  state.fullscreen = true;
  deliver(window, testing::close_requested());
  EXPECT_EQ(record("main"), (WindowRecord{300, 200, 5, 6, 0, 0, false, false, true, true}));
}

// At exit, main is written with its move (70,80, prev 50,60) and as visible, since create showed
// it. mini is not written. "settings", a label with no window, is kept from the file.
TEST_F(WindowStateTest, ExitWritesTheFileWithMainOnlyAndKeepsUnknownLabels) {
  const WindowRecord other{1, 2, 3, 4, 5, 6, true, false, false, true};
  save_file({{"settings", other}});
  start();
  auto main = create("main");
  create("mini");
  main->state().position = {70, 80};
  deliver(main, moved(70, 80));
  service_->run_event(app_, testing::exit_event());
  EXPECT_EQ(testing::read_text(state_path()),
            file_text({{"main", {800, 600, 70, 80, 50, 60, false, true, true, false}},
                       {"settings", other}}));
}

TEST_F(WindowStateTest, AMalformedFileIsIgnoredAndOverwrittenAtTheNextSave) {
  // Deleting 10 characters at offset 20 leaves text that fails to parse, so start ends with no
  // records.
  testing::write_text(state_path(), file_text({{"main", kSaved}}).replace(20, 10, ""));
  start();
  EXPECT_THAT(service_->records(), IsEmpty());
  create("main");
  EXPECT_THAT(app_.log_entries(), ElementsAre("main: show", "main: set_focus"));
  // An explicit save with all flags rewrites the file from the records, replacing the malformed
  // text.
  ASSERT_TRUE(service_->save_window_state(app_, ALL).ok());
  EXPECT_EQ(service_->records().size(), 1u);
  EXPECT_EQ(testing::read_text(state_path()), file_text({{"main", record("main")}}));
}

// Flag values from 64 up set a bit above the six flags. Both entry points refuse them with the
// same message, and no file is written.
TEST_F(WindowStateTest, RefusesFlagsBeyondTheSix) {
  start();
  create("main");
  for (uint64_t flags : {uint64_t{64}, uint64_t{65}, uint64_t{1} << 40}) {
    const std::string expected = "Invalid state flags bits: " + std::to_string(flags);
    auto restored = service_->restore_state(app_, "main", flags);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().message, expected);
    auto saved = service_->save_window_state(app_, flags);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, expected);
  }
  EXPECT_FALSE(std::filesystem::exists(state_path()));
}

TEST_F(WindowStateTest, RestoreByCommandNeedsAWindowAndReportsFailedOperations) {
  save_file({{"main", kSaved}});
  start();
  auto window = create("main");
  app_.clear_log();

  auto missing = service_->restore_state(app_, "nope", ALL);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Couldn't find window with label: nope");

  // From here set_inner_size fails, so the restore stops at that call, after decorations and
  // position, and returns its error.
  window->fail("set_inner_size");
  auto failed = service_->restore_state(app_, "main", ALL);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "set_inner_size failed");
  EXPECT_THAT(app_.log_entries(),
              ElementsAre("main: set_decorations true", "main: set_position 312,96",
                          "main: set_inner_size 840x1600"));

  window->heal("set_inner_size");
  app_.clear_log();
  // With only SIZE and VISIBLE, the restore sets the size, shows and focuses the window, and skips
  // the other steps.
  EXPECT_TRUE(service_->restore_state(app_, "main", SIZE | VISIBLE).ok());
  EXPECT_THAT(app_.log_entries(),
              ElementsAre("main: set_inner_size 840x1600", "main: show", "main: set_focus"));
  EXPECT_EQ(service_->filename(), ".window-state.json");
}

// Restoring mini by command, with no saved record, shows and focuses it. The record then saved for
// it is its live state with visible true, since the save comes after the show.
TEST_F(WindowStateTest, RestoringTheMiniWindowByCommandGivesItASavedRecord) {
  start();
  create("main");
  auto mini = create("mini");
  app_.clear_log();
  ASSERT_TRUE(service_->restore_state(app_, "mini", ALL).ok());
  EXPECT_THAT(app_.log_entries(), ElementsAre("mini: show", "mini: set_focus"));
  ASSERT_TRUE(service_->save_window_state(app_, ALL).ok());
  EXPECT_EQ(testing::read_text(state_path()),
            file_text({{"main", record("main")},
                       {"mini", {800, 600, 50, 60, 0, 0, false, true, true, false}}}));
}

// A failed capture returns its error, and the save at exit leaves the file's old text in place.
TEST_F(WindowStateTest, AFailedCaptureWritesNothing) {
  save_file({{"main", kSaved}});
  const std::string before = testing::read_text(state_path());
  start();
  auto window = create("main");
  window->fail("is_fullscreen");
  auto saved = service_->save_window_state(app_, ALL);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "is_fullscreen failed");
  service_->run_event(app_, testing::exit_event());
  EXPECT_EQ(testing::read_text(state_path()), before);
}

TEST_F(WindowStateTest, AnUnusableFolderIsAnErrorValue) {
  // The configuration home is now a regular file, so the folder for the state file cannot be
  // created.
  testing::write_text(folder_.path() / "file", "x");
  testing::ConfigHome home(folder_.path() / "file");
  start();
  create("main");
  auto saved = service_->save_window_state(app_, ALL);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error().message, ::testing::StartsWith("couldn't create folder "));
  service_->run_event(app_, testing::exit_event());  // silently
}

}  // namespace
}  // namespace orvu::window_state
