// The tray item "main-tray" as created at set-up, its two listeners and the "tray-action" event
// through which task actions chosen natively go back to the web application.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/app.h"
#include "shell/menu.h"
#include "shell/result.h"
#include "shell/tray.h"

namespace orvu::tray {

inline constexpr const char* kTrayActionEvent = "tray-action";
inline constexpr uint32_t kTrayIconSize = 44;

// The 44 x 44 template icon: black strokes, shape carried by alpha.
shell::Icon tray_icon();

// Creates "main-tray" with the idle menu, the icon and the icon listener, then adds the tray menu
// listener to the application-wide list. The program keeps no handle: the shell finds it by id.
shell::Status create_tray_item(shell::App& app);

// complete / interrupt go to the page; show, reload and quit are carried out here.
void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event);

// Only the release of a left click toggles the mini window.
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

// Sends "tray-action" with `payload` as a JSON string to every web view; failures are dropped.
void send_tray_action(shell::App& app, std::string_view payload);

}  // namespace orvu::tray
