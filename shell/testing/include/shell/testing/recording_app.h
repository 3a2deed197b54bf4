// An in-memory backend of the shell interface for unit tests: windows keep their state in plain
// fields, every request is written to one shared log, and any operation can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/window.h"

namespace shell::testing {

class RecordingApp;

struct RecordedWindowState {
  PhysicalPosition position;   // outer position
  PhysicalSize inner_size;
  PhysicalSize frame{0, 0};    // outer size minus inner size
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool resizable = true;
  bool focused = false;
};

class RecordingWindow : public Window {
 public:
  RecordingWindow(RecordingApp& app, WindowSettings settings);

  const std::string& label() const override { return settings_.label; }
  const WindowSettings& settings() const { return settings_; }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status center() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_position(PhysicalPosition position) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_decorations(bool decorated) override;
  Status set_fullscreen(bool fullscreen) override;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_resizable() override;
  Result<std::vector<Monitor>> available_monitors() override;
  Status eval(const std::string& script) override;

  // Direct access for arranging a test; not logged.
  RecordedWindowState& state() { return state_; }
  // Operations named here (as in the log: "show", "center", "is_maximized", ...) fail.
  void fail(const std::string& operation) { failing_.insert(operation); }
  void heal(const std::string& operation) { failing_.erase(operation); }

 private:
  Status act(const std::string& entry, const std::string& operation,
             const std::function<void()>& effect);
  template <class T>
  Result<T> query(const std::string& operation, const std::function<T()>& read);

  RecordingApp& app_;
  WindowSettings settings_;
  RecordedWindowState state_;
  std::set<std::string> failing_;
};

class RecordingApp : public App {
 public:
  RecordingApp();

  std::shared_ptr<Window> get_webview_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> webview_windows() override;
  Result<std::shared_ptr<Window>> create_webview_window(const WindowSettings& settings) override;
  void request_exit(int exit_code) override;
  void run_on_main_thread(std::function<void()> work) override;
  bool is_main_thread() const override;

  // Adds a window without logging its creation.
  std::shared_ptr<RecordingWindow> add_window(WindowSettings settings);
  std::shared_ptr<RecordingWindow> window(std::string_view label);

  // Runs the work posted so far, in order, on the calling thread.
  void run_posted();
  size_t posted_count();

  void log(const std::string& entry);
  std::vector<std::string> log_entries();
  void clear_log();

  std::vector<Monitor> monitors{Monitor{"primary", {0, 0}, {1920, 1080}, 1.0}};
  bool fail_monitors = false;
  std::string fail_create;  // non-empty: window creation fails with this text
  std::optional<int> exit_code;

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<RecordingWindow>> windows_;
  std::vector<std::string> log_;
  std::vector<std::function<void()>> posted_;
  std::thread::id main_thread_;
};

}  // namespace shell::testing
