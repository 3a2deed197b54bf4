/*
 * Handles the shell's background lifecycle events. A reopen with no visible window shows the main
 * window. A close request hides the window instead of closing it. Focus changes go to the mini
 * window's handler.
 */
#include "app/lifecycle.h"

#include "windows/main_window.h"
#include "windows/mini_window.h"

namespace orvu::app {

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Reopen && !event.has_visible_windows) {
    windows::show_main_window(app);
  }
}

void on_window_event(shell::App& /*app*/, const std::shared_ptr<shell::Window>& window,
                     shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::CloseRequested) {
    (void)window->hide();
    // Without this the window would still be destroyed after being hidden.
    event.prevent_close();
  } else if (event.kind == shell::WindowEvent::Kind::Focused) {
    windows::on_mini_focus_changed(window, event.focused);
  }
}

}  // namespace orvu::app
