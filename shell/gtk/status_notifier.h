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

// Whether the tray has `bus` to itself. Watchers drop an item when the connection that registered
// it leaves the bus, so an item that may be removed while the program runs needs its own: it
// closes the connection when it goes.
enum class TrayConnection { Shared, Own };

// Exports the item on `bus`; fails when the icon's size and bytes disagree, or the objects cannot
// be exported or the name not owned. What hosts see:
// - org.kde.StatusNotifierItem-<pid>-<n> at /StatusNotifierItem: Id, Title and the tooltip's text
//   as set (empty: none), status Active, or Passive while hidden and as the item goes, the icon
//   as an ARGB32 pixmap, ItemIsMenu only with `show_menu_on_left_click`. Each change is announced
//   (NewIcon, NewTitle, NewToolTip, NewStatus; PropertiesChanged for ItemIsMenu).
//   Activate is a left click released, SecondaryActivate a middle one, ContextMenu a right one
//   (the host opens the exported menu itself); Scroll is ignored.
// - A template icon is also written as a "-symbolic" SVG (shape in the alpha) to a private folder
//   under the runtime directory and named in IconName / IconThemePath: hosts drawing through the
//   icon theme recolour it in the panel's foreground colour, the others use the pixmap.
// - The menu at /MenuBar as com.canonical.dbusmenu, replaced whole by set_menu (new revision,
//   LayoutUpdated). Items get fresh ids with every menu, so a click on an item of a replaced menu
//   reports nothing. Only enabled normal items report a choice; predefined items show their label
//   and report nothing, as a tray has no window for them to act on.
// A second item on the same connection gets paths of its own and registers by path.
// Everything runs on the thread of the default main context; the objects go with the tray.
Result<std::shared_ptr<Tray>> make_status_notifier_tray(
    GDBusConnection* bus, TraySettings settings, TrayCallbacks callbacks,
    TrayConnection connection = TrayConnection::Shared);

}  // namespace shell::gtk
