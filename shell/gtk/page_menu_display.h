// The GTK side of showing pages' menus: pop-ups, a window's own menu bar, a page's menu bar for
// every window, and which menu bar each window shows: its own, else a page's application menu,
// else the program's.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu_bar.h"
#include "menu_display.h"
#include "webview_window.h"

namespace shell::gtk {

class PageMenuDisplay final : public MenuDisplay {
 public:
  struct Hooks {
    std::function<std::shared_ptr<WebviewWindow>(std::string_view label)> window;
    std::function<std::vector<std::shared_ptr<WebviewWindow>>()> windows;
    // The menu bar the program installed, if any.
    std::function<const std::optional<Menu>&()> program_menu;
    MenuActions actions;
  };

  explicit PageMenuDisplay(Hooks hooks);
  ~PageMenuDisplay() override;
  PageMenuDisplay(const PageMenuDisplay&) = delete;
  PageMenuDisplay& operator=(const PageMenuDisplay&) = delete;

  Result<std::shared_ptr<void>> popup(std::string_view window, const Menu& menu,
                                      std::optional<Position> at) override;
  Status set_window_menu(std::string_view window, std::optional<Menu> menu) override;
  Status set_app_menu(std::optional<Menu> menu) override;

  // Builds the menu bar this window should show and puts it in place (none: the window has none).
  void install(WebviewWindow& window);

 private:
  // Menu bars are rebuilt once the current event is done: a choice in a bar may be what changed
  // it, and GTK is still inside that bar's signal then. Several changes make one rebuild.
  void install_soon();
  static gboolean on_idle(gpointer self);

  Hooks hooks_;
  std::map<std::string, Menu, std::less<>> window_menus_;
  std::optional<Menu> app_menu_;
  guint idle_ = 0;
};

}  // namespace shell::gtk
