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

class RecordingTray : public Tray {
 public:
  RecordingTray(RecordingApp& app, TraySettings settings);
  const std::string& id() const override { return settings_.id; }
  Status set_menu(Menu menu) override;
  Status set_icon(Icon icon) override;
  Status set_icon_as_template(bool is_template) override;
  Status set_title(std::string title) override;
  Status set_tooltip(std::string tooltip) override;
  Status set_visible(bool visible) override;
  Status set_show_menu_on_left_click(bool show) override;

  const TraySettings& settings() const { return settings_; }
  const Menu& menu() const { return settings_.menu; }
  std::string fail_set_menu;  // non-empty: set_menu fails with this text

 private:
  RecordingApp& app_;
  TraySettings settings_;
};

class RecordingShortcuts : public GlobalShortcuts {
 public:
  explicit RecordingShortcuts(RecordingApp& app) : app_(app) {}
  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_shortcut(const Shortcut& shortcut) override;
  bool is_registered(const Shortcut& shortcut) const override;

  std::vector<Shortcut> registered;
  std::set<std::string> failing;  // descriptions ("Super+Shift+T") that the system refuses

 private:
  RecordingApp& app_;
};

class RecordingApp : public App {
 public:
  RecordingApp();

  std::shared_ptr<Window> get_webview_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> webview_windows() override;
  Result<std::shared_ptr<Window>> create_webview_window(const WindowSettings& settings) override;
  Status set_app_menu(Menu menu) override;
  void add_menu_listener(MenuListener listener) override;
  Result<std::shared_ptr<Tray>> create_tray(TraySettings settings) override;
  std::shared_ptr<Tray> tray_by_id(std::string_view id) override;
  Status remove_tray(std::string_view id) override;
  Result<std::shared_ptr<GlobalShortcuts>> register_global_shortcuts(ShortcutHandler handler) override;
  Status emit(std::string_view event, std::string_view json_payload) override;
  ResourceTable& resources() override { return resource_table; }
  void request_exit(int exit_code) override;
  void run_on_main_thread(std::function<void()> work) override;
  bool is_main_thread() const override;

  // Adds a window without logging its creation.
  std::shared_ptr<RecordingWindow> add_window(WindowSettings settings);
  std::shared_ptr<RecordingWindow> window(std::string_view label);

  // Delivers a menu choice to every listener, in order.
  void choose_menu_item(const std::string& id);
  std::shared_ptr<RecordingTray> tray(std::string_view id);
  void tray_icon_event(std::string_view tray_id, const TrayIconEvent& event);
  // Reports a global shortcut to the service's handler.
  void shortcut(const Shortcut& shortcut, ShortcutState state);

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
  std::optional<Menu> app_menu;
  std::string fail_app_menu;         // non-empty: set_app_menu fails with this text
  std::string fail_tray_create;      // non-empty: create_tray fails with this text
  std::string fail_shortcut_service; // non-empty: register_global_shortcuts fails
  std::set<std::string> refused_shortcuts;  // copied into the service's `failing` when it starts
  bool fail_emit = false;
  std::shared_ptr<RecordingShortcuts> shortcuts;
  ResourceTable resource_table;

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<RecordingWindow>> windows_;
  std::vector<std::shared_ptr<RecordingTray>> trays_;
  std::vector<MenuListener> menu_listeners_;
  ShortcutHandler shortcut_handler_;
  std::vector<std::string> log_;
  std::vector<std::function<void()>> posted_;
  std::thread::id main_thread_;
};

}  // namespace shell::testing
