// A tray item made through the shell's own factory with a fixed sample menu, for the end-to-end
// tests of the D-Bus export without the whole program. It prints what the tray reports, one line
// each ("chosen <id>", "icon <button> <up|down>"); SIGUSR1 puts the second menu in place.
#include <glib-unix.h>

#include <cstdio>
#include <string>

#include "status_notifier.h"

namespace {

using shell::Menu;
using shell::MenuItem;

// Raw RGBA pixels for the 44-by-44 template icon, taken from the included file; main copies them
// into the Icon.
const uint8_t kTrayIconRgba[] = {
#include "icons/tray-template.rgba.inc"
};

MenuItem normal(std::string id, std::string label, bool enabled = true) {
  return MenuItem{.kind = MenuItem::Kind::Normal,
                  .id = std::move(id),
                  .label = std::move(label),
                  .enabled = enabled};
}

// Covers many label forms at once: a disabled status line, single and doubled ampersands,
// markup-like text, control characters, a label of 1 << 20 = 1048576 characters, a separator, a
// predefined Quit and a nested submenu.
Menu first_menu() {
  return Menu{{normal("status", "\xE2\x8F\xB8 Ready", false), normal("complete", "&Complete"),
               normal("rnd", "R&D sync & more && less_than <b>x</b>"),
               normal("controls", "a\tb\nc\x01"), normal("big", std::string(1 << 20, 'x')),
               MenuItem{.kind = MenuItem::Kind::Separator},
               MenuItem{.kind = MenuItem::Kind::Predefined,
                        .label = "Quit",
                        .predefined = shell::PredefinedMenuItem::Quit},
               MenuItem{.kind = MenuItem::Kind::Submenu,
                        .label = "More",
                        .children = {normal("deep", "Deep")}}}};
}

// Keeps the "status" id with a new label and drops every other item, so the exported layout after
// SIGUSR1 differs in both label and structure.
Menu second_menu() {
  return Menu{
      {normal("status", "\xE2\x96\xB6 Write report", false), normal("interrupt", "Interrupt")}};
}

// Flushed at once, so a process reading standard output through a pipe sees each line without
// waiting for the buffer to fill.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

const char* button_name(shell::TrayIconEvent::Button button) {
  switch (button) {
    case shell::TrayIconEvent::Button::Left:
      return "left";
    case shell::TrayIconEvent::Button::Right:
      return "right";
    case shell::TrayIconEvent::Button::Middle:
      return "middle";
  }
  // Reached only for a value outside the three listed buttons.
  return "?";
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  shell::TraySettings settings{
      .id = "probe-tray",
      .icon = shell::Icon{.width = 44,
                          .height = 44,
                          .rgba = {std::begin(kTrayIconRgba), std::end(kTrayIconRgba)}},
      .icon_is_template = true,
      .menu = first_menu()};
  shell::gtk::TrayCallbacks callbacks{
      .menu_chosen = [](const std::string& id) { say("chosen " + id); },
      .icon_event =
          [](const shell::TrayIconEvent& event) {
            say(std::string("icon ") + button_name(event.button) +
                (event.button_state == shell::TrayIconEvent::ButtonState::Up ? " up" : " down"));
          }};
  // The tray is held until after the loop ends and is reset before the bus reference is dropped.
  auto tray = shell::gtk::make_status_notifier_tray(bus, std::move(settings), std::move(callbacks));
  if (!tray) {
    std::fprintf(stderr, "%s\n", tray.error().message.c_str());
    return 1;
  }
  // Printed only after the tray exists, so a test can wait for this line before querying the bus.
  say("ready");

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The handler is dispatched from the main loop, not from inside the signal handler, so set_menu
  // runs on the loop's thread. The source stays installed, so every SIGUSR1 sets the second menu
  // again.
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer data) -> gboolean {
        // data is the address of the shared_ptr inside `tray`, which outlives the loop.
        auto* item = static_cast<std::shared_ptr<shell::Tray>*>(data);
        shell::Status replaced = (*item)->set_menu(second_menu());
        say(replaced ? std::string("replaced") : "replace failed: " + replaced.error().message);
        return G_SOURCE_CONTINUE;
      },
      &tray.value());
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        // Ends the loop and removes its own source, so main then tears down the tray, the loop and
        // the bus in order.
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  tray.value().reset();
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return 0;
}
