// Where pages' menus are shown, carried out by the platform backend on the main thread: pop-ups
// over a window, a window's own menu bar, and a page's menu bar for the whole application.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/menu.h"
#include "shell/result.h"

namespace shell {

class MenuDisplay {
 public:
  // A point in a window's content area, in physical pixels or in logical points.
  struct Position {
    double x = 0;
    double y = 0;
    bool physical = false;
  };

  virtual ~MenuDisplay() = default;

  // Shows `menu` over the window at `at`, or at the pointer; it goes away when the token is
  // dropped, if the user has not closed it before.
  virtual Result<std::shared_ptr<void>> popup(std::string_view window, const Menu& menu,
                                              std::optional<Position> at) = 0;
  // `menu` as the window's own menu bar; none: the menu bar the rest of the application has.
  virtual Status set_window_menu(std::string_view window, std::optional<Menu> menu) = 0;
  // `menu` as the menu bar of every window without its own; none: the program's again.
  virtual Status set_app_menu(std::optional<Menu> menu) = 0;
};

}  // namespace shell
