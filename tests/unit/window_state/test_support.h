// Shared pieces of the window-state tests: a private configuration folder, the expected file
// text of one record, and windows that behave like the real backend in one respect each.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/events.h"
#include "shell/testing/recording_app.h"
#include "window_state/window_record.h"
#include "window_state/window_state.h"

namespace orvu::window_state::testing {

inline constexpr const char* kIdentifier = "com.orvu.test";

inline shell::WindowSettings window_settings(const std::string& label, bool visible = true) {
  shell::WindowSettings settings;
  settings.label = label;
  settings.visible = visible;
  return settings;
}

// The settings the application registers the service with, over a test identifier.
inline Settings service_settings() {
  Settings settings;
  settings.identifier = kIdentifier;
  return settings;
}

inline shell::WindowEvent moved(int32_t x, int32_t y) {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::Moved;
  event.position = {x, y};
  return event;
}

inline shell::WindowEvent resized(uint32_t width, uint32_t height) {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::Resized;
  event.size = {width, height};
  return event;
}

inline shell::WindowEvent close_requested() {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::CloseRequested;
  return event;
}

inline shell::RunEvent exit_event() {
  shell::RunEvent event;
  event.kind = shell::RunEvent::Kind::Exit;
  return event;
}

// A fresh folder under /tmp, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "window-state-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points $XDG_CONFIG_HOME at `folder` for the life of the object.
class ConfigHome {
 public:
  explicit ConfigHome(const std::filesystem::path& folder) {
    if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;

 private:
  std::optional<std::string> old_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One record as the file holds it, two blanks deep.
inline std::string record_text(const WindowRecord& r) {
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  std::ostringstream out;
  out << "{\n    \"width\": " << r.width << ",\n    \"height\": " << r.height
      << ",\n    \"x\": " << r.x << ",\n    \"y\": " << r.y << ",\n    \"prev_x\": " << r.prev_x
      << ",\n    \"prev_y\": " << r.prev_y << ",\n    \"maximized\": " << flag(r.maximized)
      << ",\n    \"visible\": " << flag(r.visible) << ",\n    \"decorated\": " << flag(r.decorated)
      << ",\n    \"fullscreen\": " << flag(r.fullscreen) << "\n  }";
  return out.str();
}

inline std::string file_text(const std::vector<std::pair<std::string, WindowRecord>>& records) {
  if (records.empty()) return "{}";
  std::string out = "{\n";
  for (size_t i = 0; i < records.size(); ++i) {
    out += "  \"" + records[i].first + "\": " + record_text(records[i].second);
    out += i + 1 < records.size() ? ",\n" : "\n";
  }
  return out + "}";
}

// A recording app whose windows may be of our own kinds; they are looked up before its own.
class WindowsApp : public shell::testing::RecordingApp {
 public:
  std::shared_ptr<shell::Window> get_webview_window(std::string_view label) override {
    for (const auto& window : own) {
      if (window->label() == label) return window;
    }
    return RecordingApp::get_webview_window(label);
  }
  std::vector<std::shared_ptr<shell::Window>> webview_windows() override {
    auto all = RecordingApp::webview_windows();
    all.insert(all.end(), own.begin(), own.end());
    return all;
  }

  std::vector<std::shared_ptr<shell::Window>> own;
};

// Like the real backend, answers calls from other threads on the main thread and makes the
// caller wait for the answer. The recording window alone answers on the caller's thread, which
// would hide a caller that waits for the main thread while holding a lock the main thread needs.
class MainThreadWindow : public shell::testing::RecordingWindow {
 public:
  MainThreadWindow(shell::testing::RecordingApp& app, shell::WindowSettings settings)
      : RecordingWindow(app, std::move(settings)), app_(app) {}

  shell::Status show() override {
    return on_main([&] { return RecordingWindow::show(); });
  }
  shell::Status set_focus() override {
    return on_main([&] { return RecordingWindow::set_focus(); });
  }
  shell::Status maximize() override {
    return on_main([&] { return RecordingWindow::maximize(); });
  }
  shell::Status set_position(shell::PhysicalPosition p) override {
    return on_main([&] { return RecordingWindow::set_position(p); });
  }
  shell::Status set_inner_size(shell::PhysicalSize s) override {
    return on_main([&] { return RecordingWindow::set_inner_size(s); });
  }
  shell::Status set_decorations(bool d) override {
    return on_main([&] { return RecordingWindow::set_decorations(d); });
  }
  shell::Status set_fullscreen(bool f) override {
    return on_main([&] { return RecordingWindow::set_fullscreen(f); });
  }
  shell::Result<shell::PhysicalPosition> outer_position() override {
    return on_main([&] { return RecordingWindow::outer_position(); });
  }
  shell::Result<shell::PhysicalSize> inner_size() override {
    return on_main([&] { return RecordingWindow::inner_size(); });
  }
  shell::Result<bool> is_maximized() override {
    return on_main([&] { return RecordingWindow::is_maximized(); });
  }
  shell::Result<bool> is_minimized() override {
    return on_main([&] { return RecordingWindow::is_minimized(); });
  }
  shell::Result<bool> is_visible() override {
    return on_main([&] { return RecordingWindow::is_visible(); });
  }
  shell::Result<bool> is_decorated() override {
    return on_main([&] { return RecordingWindow::is_decorated(); });
  }
  shell::Result<bool> is_fullscreen() override {
    return on_main([&] { return RecordingWindow::is_fullscreen(); });
  }
  shell::Result<bool> is_resizable() override {
    return on_main([&] { return RecordingWindow::is_resizable(); });
  }
  shell::Result<std::vector<shell::Monitor>> available_monitors() override {
    return on_main([&] { return RecordingWindow::available_monitors(); });
  }

 private:
  template <class F>
  auto on_main(F work) -> decltype(work()) {
    if (app_.is_main_thread()) return work();
    std::promise<decltype(work())> answer;
    auto future = answer.get_future();
    app_.run_on_main_thread([&] { answer.set_value(work()); });
    return future.get();
  }

  shell::testing::RecordingApp& app_;
};

}  // namespace orvu::window_state::testing
