/*
 * Creates the tray item with the idle menu and the embedded template icon, and routes its events.
 * Task actions go back to the page as a "tray-action" event, window actions go to the window
 * module, and quit asks the application to exit with code 0.
 */
#include "tray/tray_item.h"

#include <cstdint>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tray/tray_menu.h"
#include "windows/main_window.h"
#include "windows/mini_window.h"

namespace orvu::tray {
namespace {

// The static_assert below ties the included data's length to a square of kTrayIconSize pixels at
// four bytes each.
const uint8_t kTrayIconRgba[] = {
#include "icons/tray-template.rgba.inc"
};
static_assert(std::size(kTrayIconRgba) == size_t{kTrayIconSize} * kTrayIconSize * 4);

}  // namespace

shell::Icon tray_icon() {
  return shell::Icon{
      kTrayIconSize, kTrayIconSize, {std::begin(kTrayIconRgba), std::end(kTrayIconRgba)}};
}

shell::Status create_tray_item(shell::App& app) {
  auto menu = build_idle_menu(std::nullopt);
  if (!menu) return menu.error();
  shell::TraySettings settings{
      .id = kTrayId,
      .icon = tray_icon(),
      .icon_is_template = true,
      .menu = std::move(menu.value()),
      .show_menu_on_left_click = false,
      .on_icon_event = on_tray_icon_event,
  };
  auto tray = app.create_tray(std::move(settings));
  if (!tray) return tray.error();
  // The menu listener is added only after the tray exists, so a failed creation leaves no listener
  // behind.
  app.add_menu_listener(on_tray_menu_event);
  return {};
}

void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event) {
  const std::string& id = event.id;
  if (id == "complete" || id == "interrupt") {
    // The id itself is the payload, so the page receives "complete" or "interrupt".
    send_tray_action(app, id);
  } else if (id == "show") {
    windows::show_main_window(app);
  } else if (id == "reload") {
    windows::reload_all_webviews(app);
  } else if (id == "quit") {
    app.request_exit(0);
  }
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  using Event = shell::TrayIconEvent;
  if (event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
      event.button_state == Event::ButtonState::Up) {
    windows::toggle_mini_window(app);
  }
}

void send_tray_action(shell::App& app, std::string_view payload) {
  // Checked on every call; an invalid name means nothing is sent. dump() quotes and escapes the
  // payload, so complete arrives as "\"complete\"".
  if (!shell::is_valid_event_name(kTrayActionEvent)) return;
  (void)app.emit(kTrayActionEvent, nlohmann::json(payload).dump());
}

}  // namespace orvu::tray
