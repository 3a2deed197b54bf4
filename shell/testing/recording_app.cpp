/*
 * Implements the recording test backend: windows, trays and shortcut services change plain
 * in-memory state and append entries to the owning RecordingApp's log. Window operations go
 * through act, which logs, honours the per-window failing set and then applies the effect. Reads
 * go through query, which fails the same way but is not logged. Both hold the app's recursive
 * mutex. The app also keeps a queue of work posted for the main thread, which runs only when a
 * test calls run_posted, and tests steer failures through the fail_* fields and the refused
 * shortcut set.
 */
#include "shell/testing/recording_app.h"

#include <algorithm>

namespace shell::testing {

RecordingWindow::RecordingWindow(RecordingApp& app, WindowSettings settings)
    : app_(app), settings_(std::move(settings)) {
  // Settings sizes are narrowed to unsigned 32-bit values. A window starts focused only if it is
  // both visible and asked to be focused.
  state_.inner_size = {static_cast<uint32_t>(settings_.inner_size.width),
                       static_cast<uint32_t>(settings_.inner_size.height)};
  state_.decorated = settings_.decorations;
  state_.resizable = settings_.resizable;
  state_.visible = settings_.visible;
  state_.focused = settings_.visible && settings_.focused;
}

Status RecordingWindow::act(const std::string& entry, const std::string& operation,
                            const std::function<void()>& effect) {
  // The mutex is recursive because an effect may call back into locked members, as center does
  // through outer_size.
  std::lock_guard lock(app_.mutex());
  // The entry is logged before the failure check, so a failed operation still appears in the log
  // while its effect is skipped.
  app_.log(settings_.label + ": " + entry);
  if (failing_.count(operation)) return make_error(operation + " failed");
  effect();
  return {};
}

template <class T>
Result<T> RecordingWindow::query(const std::string& operation, const std::function<T()>& read) {
  std::lock_guard lock(app_.mutex());
  // Reads are never logged; a named operation fails without calling read.
  if (failing_.count(operation)) return make_error(operation + " failed");
  return read();
}

Status RecordingWindow::show() {
  return act("show", "show", [&] { state_.visible = true; });
}
Status RecordingWindow::hide() {
  // Hiding also drops focus, and set_focus takes effect only on a visible, unminimized window, so
  // a hidden window is never focused.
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
    // With no monitors the window stays where it is, yet the call still succeeds and is logged.
    if (app_.monitors.empty()) return;
    const Monitor& m = app_.monitors.front();
    // A failing outer_size counts as a zero size, and the outer size includes the frame.
    const auto outer = outer_size().value_or({});
    // An 800x600 outer size on a 1920x1080 monitor at 0,0 gives 560,240. A window wider than the
    // monitor wraps in the unsigned subtraction, and the int32 cast turns that back into a
    // negative offset: 200 pixels too wide gives -100.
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
    // The outer size is the inner size plus the stored frame; a test sets the frame through
    // state().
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
  // Fails when named for this window or when fail_monitors is set for the whole app, and is not
  // logged.
  if (failing_.count("available_monitors") || app_.fail_monitors) {
    return make_error("available_monitors failed");
  }
  return app_.monitors;
}
Status RecordingWindow::eval(const std::string& script) {
  // Nothing runs; only the script text is logged, and the call fails if "eval" is named.
  return act("eval " + script, "eval", [] {});
}

RecordingTray::RecordingTray(RecordingApp& app, TraySettings settings)
    : app_(app), settings_(std::move(settings)) {}

// Tray calls log under the tray id and have no failing set. set_menu alone can fail, and on
// failure the previous menu is kept.
Status RecordingTray::set_menu(Menu menu) {
  app_.log("tray " + settings_.id + ": set_menu");
  if (!fail_set_menu.empty()) return make_error(fail_set_menu);
  settings_.menu = std::move(menu);
  return {};
}

Status RecordingTray::set_icon(Icon icon) {
  app_.log("tray " + settings_.id + ": set_icon " + std::to_string(icon.width) + "x" +
           std::to_string(icon.height));
  // The width times height product is taken in 64 bits so it does not overflow. A 16x16 icon needs
  // 1024 bytes, and on a mismatch the old icon stays.
  if (icon.rgba.size() != uint64_t{icon.width} * icon.height * 4) {
    return make_error("the tray icon's size and bytes disagree");
  }
  settings_.icon = std::move(icon);
  return {};
}

Status RecordingTray::set_icon_as_template(bool is_template) {
  app_.log("tray " + settings_.id + ": set_icon_as_template " + (is_template ? "true" : "false"));
  settings_.icon_is_template = is_template;
  return {};
}

Status RecordingTray::set_title(std::string title) {
  app_.log("tray " + settings_.id + ": set_title " + title);
  settings_.title = std::move(title);
  return {};
}

Status RecordingTray::set_tooltip(std::string tooltip) {
  app_.log("tray " + settings_.id + ": set_tooltip " + tooltip);
  settings_.tooltip = std::move(tooltip);
  return {};
}

Status RecordingTray::set_visible(bool visible) {
  app_.log("tray " + settings_.id + ": set_visible " + (visible ? "true" : "false"));
  settings_.visible = visible;
  return {};
}

Status RecordingTray::set_show_menu_on_left_click(bool show) {
  app_.log("tray " + settings_.id + ": set_show_menu_on_left_click " + (show ? "true" : "false"));
  settings_.show_menu_on_left_click = show;
  return {};
}

Status RecordingShortcuts::register_shortcut(const Shortcut& shortcut) {
  app_.log("register shortcut " + describe(shortcut));
  // Refusal is decided by the description text. A shortcut registered twice is listed twice, and
  // unregister_shortcut removes every equal entry.
  if (failing.count(describe(shortcut))) return make_error(describe(shortcut) + " is already taken");
  registered.push_back(shortcut);
  return {};
}

Status RecordingShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  app_.log("unregister shortcut " + describe(shortcut));
  std::erase(registered, shortcut);
  return {};
}

bool RecordingShortcuts::is_registered(const Shortcut& shortcut) const {
  return std::find(registered.begin(), registered.end(), shortcut) != registered.end();
}

// The constructing thread counts as the main thread for is_main_thread.
RecordingApp::RecordingApp() : main_thread_(std::this_thread::get_id()) {}

Status RecordingApp::set_app_menu(Menu menu) {
  log("set_app_menu");
  if (!fail_app_menu.empty()) return make_error(fail_app_menu);
  app_menu = std::move(menu);
  return {};
}

void RecordingApp::add_menu_listener(MenuListener listener) {
  log("add_menu_listener");
  menu_listeners_.push_back(std::move(listener));
}

void RecordingApp::choose_menu_item(const std::string& id) {
  // Listeners are copied first, so a listener added during delivery does not disturb the loop; it
  // hears only later choices.
  const auto listeners = menu_listeners_;
  for (const auto& listener : listeners) listener(*this, MenuEvent{id});
}

Result<std::shared_ptr<Tray>> RecordingApp::create_tray(TraySettings settings) {
  // Tray ids are not checked for duplicates, and lookups return the earliest tray with a given id.
  log("create_tray " + settings.id);
  if (!fail_tray_create.empty()) return make_error(fail_tray_create);
  auto tray = std::make_shared<RecordingTray>(*this, std::move(settings));
  trays_.push_back(tray);
  return std::static_pointer_cast<Tray>(tray);
}

std::shared_ptr<RecordingTray> RecordingApp::tray(std::string_view id) {
  for (const auto& tray : trays_) {
    if (tray->id() == id) return tray;
  }
  return nullptr;
}

std::shared_ptr<Tray> RecordingApp::tray_by_id(std::string_view id) { return tray(id); }

Status RecordingApp::remove_tray(std::string_view id) {
  log("remove_tray " + std::string(id));
  auto found = std::find_if(trays_.begin(), trays_.end(),
                            [&](const auto& tray) { return tray->id() == id; });
  // The removal is logged even when no tray matches.
  if (found == trays_.end()) return make_error("no tray icon with id `" + std::string(id) + "`");
  trays_.erase(found);
  return {};
}

void RecordingApp::tray_icon_event(std::string_view tray_id, const TrayIconEvent& event) {
  auto found = tray(tray_id);
  // Events for an unknown tray, or for one without a callback, are dropped silently.
  if (found && found->settings().on_icon_event) found->settings().on_icon_event(*this, event);
}

Result<std::shared_ptr<GlobalShortcuts>> RecordingApp::register_global_shortcuts(ShortcutHandler handler) {
  log("register_global_shortcuts");
  if (!fail_shortcut_service.empty()) return make_error(fail_shortcut_service);
  // Each call replaces the handler and the service object. refused_shortcuts is copied now, so
  // later edits to it do not reach an existing service.
  shortcut_handler_ = std::move(handler);
  shortcuts = std::make_shared<RecordingShortcuts>(*this);
  shortcuts->failing = refused_shortcuts;
  return std::static_pointer_cast<GlobalShortcuts>(shortcuts);
}

void RecordingApp::shortcut(const Shortcut& pressed, ShortcutState state) {
  // A press reaches the handler only after a successful register_global_shortcuts, and only for a
  // shortcut that is currently registered.
  if (shortcut_handler_ && shortcuts && shortcuts->is_registered(pressed)) {
    shortcut_handler_(*this, pressed, state);
  }
}

Status RecordingApp::emit(std::string_view event, std::string_view json_payload) {
  // Invalid names are rejected before logging, so they leave no entry. fail_emit fails after the
  // entry is written.
  if (!is_valid_event_name(event)) return make_error("invalid event name");
  log("emit " + std::string(event) + " " + std::string(json_payload));
  if (fail_emit) return make_error("emit failed");
  return {};
}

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
  // fail_create is checked before the duplicate label, and both failures are logged.
  if (!fail_create.empty()) return make_error(fail_create);
  if (window(settings.label)) {
    return make_error("a window with label `" + settings.label + "` already exists");
  }
  return std::static_pointer_cast<Window>(add_window(settings));
}

std::shared_ptr<RecordingWindow> RecordingApp::add_window(WindowSettings settings) {
  // The window is built outside the lock; only the append to the list needs it.
  auto window = std::make_shared<RecordingWindow>(*this, std::move(settings));
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return window;
}

void RecordingApp::request_exit(int code) {
  log("exit " + std::to_string(code));
  // Only the last requested code is kept, and nothing stops running.
  exit_code = code;
}

void RecordingApp::run_on_main_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // Work is always queued, even when posted from the main thread, and runs only in run_posted.
  posted_.push_back(std::move(work));
}

bool RecordingApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void RecordingApp::run_posted() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      // One item is taken per pass, and the lock is released before it runs. Work may therefore
      // post more work, which runs in the same call, and the loop ends when the queue is empty.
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
  // Returns a copy, so callers hold no reference into the log.
  return log_;
}

void RecordingApp::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace shell::testing
