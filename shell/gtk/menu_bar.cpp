/*
 * Builds GTK menu widgets from a Menu: build_item makes one widget per item and recurses through
 * build_submenu for submenus. Each item that is not a separator or a submenu connects "activate"
 * to a heap ItemAction holding its id, its optional predefined item and a copy of the MenuActions;
 * that ItemAction is deleted when the handler is disconnected. Accelerators go into the caller's
 * accel group, and labels pass through gtk_mnemonic_label.
 */
#include "menu_bar.h"

#include <memory>

#include "menu_icon.h"

namespace shell::gtk {
namespace {

struct ItemAction {
  std::string id;
  std::optional<PredefinedMenuItem> predefined;
  MenuActions actions;
};

void activate(GtkMenuItem*, gpointer data) {
  const auto* action = static_cast<const ItemAction*>(data);
  // Predefined items go to the predefined callback and all others to chosen with their id; if the
  // matching callback is empty, nothing happens.
  if (action->predefined) {
    if (action->actions.predefined) action->actions.predefined(*action->predefined);
  } else if (action->actions.chosen) {
    action->actions.chosen(action->id);
  }
}

guint keyval_for(const std::string& key) {
  // A single character is lowercased before it becomes a keyval, so "S" and "s" give the same key;
  // longer keys are looked up by GDK name, such as "F5".
  if (key.size() == 1) return gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key[0])));
  return gdk_keyval_from_name(key.c_str());
}

void add_accelerator(GtkWidget* item, const Accelerator& accelerator, GtkAccelGroup* accelerators) {
  const guint keyval = keyval_for(accelerator.key);
  // A key name that GDK does not know leaves the item without an accelerator and raises no error.
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return;
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  gtk_widget_add_accelerator(item, "activate", accelerators, keyval, GdkModifierType(modifiers),
                             GTK_ACCEL_VISIBLE);
}

// Declared ahead because build_submenu and build_item call each other.
GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators, const MenuActions& actions);

GtkWidget* build_submenu(const std::vector<MenuItem>& items, GtkAccelGroup* accelerators,
                         const MenuActions& actions) {
  GtkWidget* menu = gtk_menu_new();
  // Each submenu gets the same accel group as the rest of the menu.
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const MenuItem& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(item, accelerators, actions));
  return menu;
}

// Menus draw icons at the small icon size of the theme.
constexpr int kIconSide = 16;

// A menu item with an image before its label: GtkImageMenuItem is deprecated, so a box of both.
GtkWidget* icon_menu_item(const std::string& label, const Icon& icon) {
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // If no pixbuf is produced, the item shows its label alone.
  if (auto pixbuf = menu_icon_pixbuf(icon, kIconSide)) {
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
  }
  GtkWidget* text = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(text), gtk_mnemonic_label(label).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  // The item is both the mnemonic target and the accel widget, so the mnemonic activates it and
  // its accelerator appears beside the label.
  gtk_label_set_mnemonic_widget(GTK_LABEL(text), widget);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), widget);
  gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  // Only the box is shown here; build_item shows the item itself.
  gtk_widget_show_all(box);
  return widget;
}

GtkWidget* new_item_widget(const MenuItem& item) {
  // A checked state takes precedence over an icon, so a check item never draws one.
  if (item.kind == MenuItem::Kind::Normal && item.checked) {
    GtkWidget* widget = gtk_check_menu_item_new_with_mnemonic(gtk_mnemonic_label(item.label).c_str());
    // Set before "activate" is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    return widget;
  }
  if (item.kind == MenuItem::Kind::Normal && item.icon) return icon_menu_item(item.label, *item.icon);
  return gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(item.label).c_str());
}

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators, const MenuActions& actions) {
  if (item.kind == MenuItem::Kind::Separator) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    return separator;
  }
  GtkWidget* widget = new_item_widget(item);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItem::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_submenu(item.children, accelerators, actions));
  } else {
    // Only Predefined items set predefined, and activate uses that field to choose which callback
    // to run.
    auto* action = new ItemAction{item.id, std::nullopt, actions};
    if (item.kind == MenuItem::Kind::Predefined) action->predefined = item.predefined;
    // The destroy notify deletes the ItemAction when the handler goes away with the widget.
    g_signal_connect_data(widget, "activate", G_CALLBACK(activate), action,
                          [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                          GConnectFlags(0));
    if (item.accelerator) add_accelerator(widget, *item.accelerator, accelerators);
  }
  // Submenus built by build_submenu are not shown here; their items are shown one by one.
  gtk_widget_show(widget);
  return widget;
}

}  // namespace

// Traced: "&File_1&" becomes "_File__1", because the trailing "&" has no following character and
// is dropped; "A && B" becomes "A & B".
std::string gtk_mnemonic_label(std::string_view label) {
  std::string converted;
  converted.reserve(label.size() + 4);
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '_') {
      converted += "__";
    } else if (c != '&') {
      converted += c;
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      converted += '&';
      ++i;
    } else if (i + 1 < label.size()) {
      converted += '_';
    }
  }
  return converted;
}

GtkWidget* build_menu(const Menu& menu, GtkAccelGroup* accelerators, const MenuActions& actions) {
  return build_submenu(menu.items, accelerators, actions);
}

GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, const MenuActions& actions) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& item : menu.items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(item, accelerators, actions));
  }
  gtk_widget_show(bar);
  return bar;
}

}  // namespace shell::gtk
