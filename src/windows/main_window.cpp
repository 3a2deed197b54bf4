/*
 * Routines on application windows: showing the main window, pulling a window whose centre lies off
 * every monitor back onto the screen, and reloading every web view page. The result of each window
 * request is discarded, so one failing request never stops the steps after it.
 */
#include "windows/main_window.h"

#include <cstdint>

namespace orvu::windows {

void show_main_window(shell::App& app) {
  auto window = app.get_webview_window(kMainLabel);
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

bool centre_on_some_monitor(shell::PhysicalPosition position, shell::PhysicalSize size,
                            const std::vector<shell::Monitor>& monitors) {
  // Wide arithmetic: a window far out at the edge of the 32-bit range must not wrap back on screen.
  const int64_t cx = int64_t{position.x} + size.width / 2;
  // Example: y = 2147483000 with height 1400 gives cy = 2147483700, above the 32-bit maximum; the
  // 64-bit sum keeps that value instead of wrapping to a negative coordinate.
  const int64_t cy = int64_t{position.y} + size.height / 2;
  for (const shell::Monitor& monitor : monitors) {
    const int64_t mx = monitor.position.x;
    const int64_t my = monitor.position.y;
    // Half-open bounds: a centre exactly at mx + width is off this monitor and on a right-hand
    // neighbour, so no point counts for two side-by-side monitors.
    if (mx <= cx && cx < mx + monitor.size.width && my <= cy && cy < my + monitor.size.height) {
      return true;
    }
  }
  return false;
}

void ensure_window_visible(shell::Window& window) {
  const auto position = window.outer_position();
  const auto size = window.outer_size();
  if (!position || !size) return;
  const auto monitors = window.available_monitors();
  if (!monitors) return;
  if (centre_on_some_monitor(position.value(), size.value(), monitors.value())) return;

  (void)window.center();
  const auto maximized = window.is_maximized();
  if (!maximized) return;
  // A maximized window is also unmaximized, placed at kRescuePosition and centred a second time;
  // when the maximized state cannot be read, the rescue ends after the first center.
  if (maximized.value()) {
    (void)window.unmaximize();
    (void)window.set_position(kRescuePosition);
    (void)window.center();
  }
}

void reload_all_webviews(shell::App& app) {
  for (const auto& window : app.webview_windows()) (void)window->eval(kReloadScript);
}

}  // namespace orvu::windows
