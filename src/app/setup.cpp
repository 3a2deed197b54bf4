/*
 * Installs the app menu, moves the main window onto a visible monitor if it exists, adds the menu
 * listener, registers both global shortcuts through one registrar, then creates the tray item;
 * each fallible step returns its error at once.
 */
#include "app/setup.h"

#include "tray/app_menu.h"
#include "tray/tray_item.h"
#include "windows/main_window.h"
#include "windows/mini_window.h"

namespace orvu::app {

shell::Status setup(shell::App& app) {
  auto menu = tray::build_app_menu(app);
  if (!menu) return menu.error();
  if (auto installed = app.set_app_menu(std::move(menu.value())); !installed) return installed;

  if (auto main = app.get_webview_window(windows::kMainLabel))
    windows::ensure_window_visible(*main);

  // Added before the tray's listener, so it sees every menu event first.
  app.add_menu_listener(tray::on_app_menu_event);

  auto shortcuts = app.register_global_shortcuts(windows::handle_shortcut);
  if (!shortcuts) return shortcuts.error();
  // A failed registration returns immediately, so the later shortcut is not attempted.
  for (const auto& shortcut : {windows::kShowMainShortcut, windows::kToggleMiniShortcut}) {
    if (auto registered = shortcuts.value()->register_shortcut(shortcut); !registered)
      return registered;
  }

  return tray::create_tray_item(app);
}

}  // namespace orvu::app
