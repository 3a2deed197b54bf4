#include "menu_popup.h"

#include <algorithm>
#include <cmath>

#include "gobject_ptr.h"

namespace shell::gtk {
namespace {

// Owns the pop-up's widget; dropping it closes the menu if the user has not.
class PopupToken {
 public:
  explicit PopupToken(GtkWidget* menu) : menu_(retain(menu)) {}
  PopupToken(const PopupToken&) = delete;
  PopupToken& operator=(const PopupToken&) = delete;
  ~PopupToken() { gtk_widget_destroy(menu_.get()); }

 private:
  GObjectPtr<GtkWidget> menu_;
};

}  // namespace

Result<std::shared_ptr<void>> popup_menu(WebviewWindow& window, const Menu& menu,
                                         std::optional<MenuDisplay::Position> at,
                                         const MenuActions& actions) {
  GtkWindow* gtk_window = window.gtk_window();
  GtkWidget* content = window.webview() ? GTK_WIDGET(window.webview()) : GTK_WIDGET(gtk_window);
  if (!gtk_window || !window.is_shown() || !gtk_widget_get_window(content)) {
    return make_error("the window is not shown");
  }
  auto accelerators = adopt(gtk_accel_group_new());
  GtkWidget* widget = build_menu(menu, accelerators.get(), actions);
  auto token = std::make_shared<PopupToken>(widget);
  gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET(gtk_window), nullptr);
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(gtk_window));
  int x = 0;
  int y = 0;
  if (at) {
    // GTK places widgets in logical points.
    const double scale = at->physical ? gtk_widget_get_scale_factor(content) : 1.0;
    const auto point = [scale](double value) {
      const double logical = value / scale;
      return std::isfinite(logical) ? static_cast<int>(std::clamp(logical, -1e6, 1e6)) : 0;
    };
    // The page's point is in its web view, below any menu bar; GTK wants the window's.
    gtk_widget_translate_coordinates(content, GTK_WIDGET(gtk_window), point(at->x), point(at->y),
                                     &x, &y);
  } else {
    // Calls come from a page, not from an input event GTK could take the pointer from.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gtk_window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_window_get_device_position(target, pointer, &x, &y, nullptr);
  }
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(widget), target, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  return std::shared_ptr<void>(std::move(token));
}

}  // namespace shell::gtk
