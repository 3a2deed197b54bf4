/*
 * Creates, shows and hides the mini window, and handles the two global shortcuts. The window is
 * built once from fixed settings and is afterwards only toggled. Losing focus schedules a hide on
 * a detached thread, and that thread reads the pinned flag only when it wakes, so a pin set during
 * the delay keeps the window up. The flag is a process-wide atomic: set_mini_pinned writes it, and
 * both the caller's thread and the timer threads read it.
 */
#include "windows/mini_window.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "config/config.h"
#include "windows/main_window.h"

namespace orvu::windows {

std::atomic<bool> MINI_WINDOW_PINNED{false};
// Computed during static initialisation; mini_window_settings appends "/mini" to it directly.
const std::string WEB_APP_BASE_URL = config::web_app_base_url();

namespace {

bool pinned() { return MINI_WINDOW_PINNED.load(std::memory_order_relaxed); }

constexpr shell::Color kTransparent{0, 0, 0, 0};

void hide_unless_pinned(const std::shared_ptr<shell::Window>& window) {
  if (!pinned()) (void)window->hide();
}

}  // namespace

void set_mini_pinned(bool value) { MINI_WINDOW_PINNED.store(value, std::memory_order_relaxed); }

shell::WindowSettings mini_window_settings() {
  shell::WindowSettings settings;
  settings.label = kMiniLabel;
  settings.url = WEB_APP_BASE_URL + "/mini";
  settings.title = "Orvu";
  settings.inner_size = {400, 150};
  settings.resizable = false;
  settings.decorations = false;
  settings.visible = true;
  settings.focused = true;
  settings.always_on_top = true;
  settings.visible_on_all_workspaces = true;
  settings.transparent = true;
  settings.background_color = kTransparent;
  settings.webview_background_color = kTransparent;
  // Shares the main view's web process, as the two pages of one application.
  settings.related_to = kMainLabel;
  return settings;
}

void toggle_mini_window(shell::App& app) {
  if (auto mini = app.get_webview_window(kMiniLabel)) {
    // An unreadable visibility counts as hidden, so the toggle then shows and focuses the window.
    if (mini->is_visible().value_or(false)) {
      (void)mini->hide();
    } else {
      (void)mini->show();
      (void)mini->set_focus();
    }
    return;
  }
  auto created = app.create_webview_window(mini_window_settings());
  // After a failed creation no window exists, so the next toggle tries to create it again.
  if (!created) {
    (void)std::fprintf(stderr, "Failed to create mini window: %s\n",
                       created.error().message.c_str());
  }
}

bool on_mini_focus_changed(const std::shared_ptr<shell::Window>& window, bool focused) {
  if (focused || !window || window->label() != kMiniLabel || pinned()) return false;
  hide_later_unless_pinned(window, kMiniHideDelay);
  return true;
}

void hide_later_unless_pinned(const std::shared_ptr<shell::Window>& window,
                              std::chrono::milliseconds delay, const std::function<void()>& done) {
  try {
    // The shared_ptr is captured by value, so the thread holds its own reference to the window for
    // the whole delay.
    std::thread([window, delay, done] {
      std::this_thread::sleep_for(delay);
      hide_unless_pinned(window);
      if (done) done();
    }).detach();
  } catch (const std::system_error&) {
    // Runs on the caller's thread with no delay, and `done` still runs exactly once.
    hide_unless_pinned(window);
    if (done) done();
  }
}

void handle_shortcut(shell::App& app, const shell::Shortcut& shortcut, shell::ShortcutState state) {
  // Only the press acts, so one keystroke toggles the mini window once rather than twice.
  if (state == shell::ShortcutState::Released) return;
  if (shortcut == kShowMainShortcut) {
    show_main_window(app);
  } else if (shortcut == kToggleMiniShortcut) {
    toggle_mini_window(app);
  }
}

}  // namespace orvu::windows
