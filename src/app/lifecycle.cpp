#include "app/lifecycle.h"

#include "windows/main_window.h"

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
    event.prevent_close();
  }
}

}  // namespace orvu::app
