// The application menu bar: "Orvu", "Edit" and "View", mostly the platform's standard items, and
// the listener for the program's own entries (update check, reload, force reload).
#pragma once

#include "shell/app.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace orvu::tray {

// Every entry in order, then the submenus, then the bar; the first failing creation is the result.
shell::Result<shell::Menu> build_app_menu(shell::App& app);

// reload and force_reload reload every web view; check_update tells the page "check-update".
void on_app_menu_event(shell::App& app, const shell::MenuEvent& event);

}  // namespace orvu::tray
