// The set-up step, run once when the event loop is ready: the menu bar, the main window's rescue
// onto a visible monitor, the menu listeners, the two global shortcuts and the tray item.
#pragma once

#include "shell/app.h"
#include "shell/result.h"

namespace orvu::app {

// Stops at the first failing step and returns its error; steps already done stay in place.
shell::Status setup(shell::App& app);

}  // namespace orvu::app
