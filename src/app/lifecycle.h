// How the application lives in the background: closing a window hides it, opening the program
// again shows the main window when nothing is showing, an exit request is never prevented.
#pragma once

#include <memory>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/window.h"

namespace orvu::app {

void on_run_event(shell::App& app, const shell::RunEvent& event);
void on_window_event(shell::App& app, const std::shared_ptr<shell::Window>& window,
                     shell::WindowEvent& event);

}  // namespace orvu::app
