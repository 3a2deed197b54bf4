// The set-up step, run once when the event loop is ready: it gives the application what it
// needs beyond its windows and rescues the main window onto a visible monitor.
#pragma once

#include "shell/app.h"
#include "shell/result.h"

namespace orvu::app {

shell::Status setup(shell::App& app);

}  // namespace orvu::app
