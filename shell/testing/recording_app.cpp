#include "shell/testing/recording_app.h"

#include <algorithm>

namespace shell::testing {

RecordingWindow::RecordingWindow(RecordingApp& app, WindowSettings settings)
    : app_(app), settings_(std::move(settings)) {
  state_.inner_size = {static_cast<uint32_t>(settings_.inner_size.width),
                       static_cast<uint32_t>(settings_.inner_size.height)};
  state_.decorated = settings_.decorations;
  state_.resizable = settings_.resizable;
  state_.visible = settings_.visible;
  state_.focused = settings_.visible && settings_.focused;
}

Status RecordingWindow::act(const std::string& entry, const std::string& operation,
                            const std::function<void()>& effect) {
  std::lock_guard lock(app_.mutex());
  app_.log(settings_.label + ": " + entry);
  if (failing_.count(operation)) return make_error(operation + " failed");
  effect();
  return {};
}

template <class T>
Result<T> RecordingWindow::query(const std::string& operation, const std::function<T()>& read) {
  std::lock_guard lock(app_.mutex());
  if (failing_.count(operation)) return make_error(operation + " failed");
  return read();
}

Status RecordingWindow::show() {
  return act("show", "show", [&] { state_.visible = true; });
}
Status RecordingWindow::hide() {
  return act("hide", "hide", [&] {
    state_.visible = false;
    state_.focused = false;
  });
}
Status RecordingWindow::set_focus() {
  return act("set_focus", "set_focus", [&] {
    if (state_.visible && !state_.minimized) state_.focused = true;
  });
}
Status RecordingWindow::center() {
  return act("center", "center", [&] {
    if (app_.monitors.empty()) return;
    const Monitor& m = app_.monitors.front();
    const auto outer = outer_size().value_or({});
    state_.position = {m.position.x + static_cast<int32_t>(m.size.width - outer.width) / 2,
                       m.position.y + static_cast<int32_t>(m.size.height - outer.height) / 2};
  });
}
Status RecordingWindow::maximize() {
  return act("maximize", "maximize", [&] { state_.maximized = true; });
}
Status RecordingWindow::unmaximize() {
  return act("unmaximize", "unmaximize", [&] { state_.maximized = false; });
}
Status RecordingWindow::set_position(PhysicalPosition position) {
  return act("set_position " + std::to_string(position.x) + "," + std::to_string(position.y),
             "set_position", [&] { state_.position = position; });
}
Status RecordingWindow::set_inner_size(PhysicalSize size) {
  return act("set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height),
             "set_inner_size", [&] { state_.inner_size = size; });
}
Status RecordingWindow::set_decorations(bool decorated) {
  return act(std::string("set_decorations ") + (decorated ? "true" : "false"), "set_decorations",
             [&] { state_.decorated = decorated; });
}
Status RecordingWindow::set_fullscreen(bool fullscreen) {
  return act(std::string("set_fullscreen ") + (fullscreen ? "true" : "false"), "set_fullscreen",
             [&] { state_.fullscreen = fullscreen; });
}

Result<PhysicalPosition> RecordingWindow::outer_position() {
  return query<PhysicalPosition>("outer_position", [&] { return state_.position; });
}
Result<PhysicalSize> RecordingWindow::inner_size() {
  return query<PhysicalSize>("inner_size", [&] { return state_.inner_size; });
}
Result<PhysicalSize> RecordingWindow::outer_size() {
  return query<PhysicalSize>("outer_size", [&] {
    return PhysicalSize{state_.inner_size.width + state_.frame.width,
                        state_.inner_size.height + state_.frame.height};
  });
}
Result<bool> RecordingWindow::is_maximized() {
  return query<bool>("is_maximized", [&] { return state_.maximized; });
}
Result<bool> RecordingWindow::is_minimized() {
  return query<bool>("is_minimized", [&] { return state_.minimized; });
}
Result<bool> RecordingWindow::is_visible() {
  return query<bool>("is_visible", [&] { return state_.visible; });
}
Result<bool> RecordingWindow::is_decorated() {
  return query<bool>("is_decorated", [&] { return state_.decorated; });
}
Result<bool> RecordingWindow::is_fullscreen() {
  return query<bool>("is_fullscreen", [&] { return state_.fullscreen; });
}
Result<bool> RecordingWindow::is_resizable() {
  return query<bool>("is_resizable", [&] { return state_.resizable; });
}
Result<std::vector<Monitor>> RecordingWindow::available_monitors() {
  std::lock_guard lock(app_.mutex());
  if (failing_.count("available_monitors") || app_.fail_monitors) {
    return make_error("available_monitors failed");
  }
  return app_.monitors;
}
Status RecordingWindow::eval(const std::string& script) {
  return act("eval " + script, "eval", [] {});
}

RecordingApp::RecordingApp() : main_thread_(std::this_thread::get_id()) {}

std::shared_ptr<Window> RecordingApp::get_webview_window(std::string_view label) {
  return window(label);
}

std::shared_ptr<RecordingWindow> RecordingApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&](const auto& w) { return w->label() == label; });
  return found == windows_.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<Window>> RecordingApp::webview_windows() {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

Result<std::shared_ptr<Window>> RecordingApp::create_webview_window(const WindowSettings& settings) {
  log("create " + settings.label + " " + settings.url);
  if (!fail_create.empty()) return make_error(fail_create);
  if (window(settings.label)) {
    return make_error("a window with label `" + settings.label + "` already exists");
  }
  return std::static_pointer_cast<Window>(add_window(settings));
}

std::shared_ptr<RecordingWindow> RecordingApp::add_window(WindowSettings settings) {
  auto window = std::make_shared<RecordingWindow>(*this, std::move(settings));
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return window;
}

void RecordingApp::request_exit(int code) {
  log("exit " + std::to_string(code));
  exit_code = code;
}

void RecordingApp::run_on_main_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

bool RecordingApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void RecordingApp::run_posted() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      next = std::move(posted_.front());
      posted_.erase(posted_.begin());
    }
    next();
  }
}

size_t RecordingApp::posted_count() {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

void RecordingApp::log(const std::string& entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(entry);
}

std::vector<std::string> RecordingApp::log_entries() {
  std::lock_guard lock(mutex_);
  return log_;
}

void RecordingApp::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace shell::testing
