// GTK widgets for a menu: a GtkMenuBar or a pop-up GtkMenu with its accelerators, check items and
// items with icons, the "&" mnemonic rule turned into GTK's "_" convention, and predefined items
// carried out by the caller.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/menu.h"

namespace shell::gtk {

struct MenuActions {
  std::function<void(const std::string& id)> chosen;
  std::function<void(PredefinedMenuItem which)> predefined;
};

// GTK's mnemonic form of a label: "&x" -> "_x", "&&" -> "&", "_" -> "__".
std::string gtk_mnemonic_label(std::string_view label);

// A new menu (for a pop-up) for `menu` whose accelerators are added to `accelerators`.
GtkWidget* build_menu(const Menu& menu, GtkAccelGroup* accelerators, const MenuActions& actions);
// A new menu bar for `menu` whose accelerators are added to `accelerators`.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, const MenuActions& actions);

}  // namespace shell::gtk
