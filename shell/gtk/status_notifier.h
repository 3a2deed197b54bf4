// The tray item on Linux: a StatusNotifierItem on the session bus with its menu exported as
// com.canonical.dbusmenu, registered with every StatusNotifierWatcher that appears.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/result.h"
#include "shell/tray.h"

namespace shell::gtk {

struct TrayCallbacks {
  // A menu item with this id was chosen.
  std::function<void(const std::string& id)> menu_chosen;
  // An icon event, already translated (Activate = left click released, ...).
  std::function<void(const TrayIconEvent& event)> icon_event;
};

// Exports the item on `bus`; fails when the objects cannot be exported or the name not owned.
Result<std::shared_ptr<Tray>> make_status_notifier_tray(GDBusConnection* bus, TraySettings settings,
                                                        TrayCallbacks callbacks);

}  // namespace shell::gtk
