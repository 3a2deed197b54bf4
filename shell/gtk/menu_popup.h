// A menu popped up over a window: a GtkMenu attached to the window, shown at the pointer or at a
// point of the window's content, taken down when its token is dropped.
#pragma once

#include <memory>
#include <optional>

#include "menu_bar.h"
#include "menu_display.h"
#include "shell/menu.h"
#include "shell/result.h"
#include "webview_window.h"

namespace shell::gtk {

// Fails when the window is not shown: a pop-up needs a place on screen.
Result<std::shared_ptr<void>> popup_menu(WebviewWindow& window, const Menu& menu,
                                         std::optional<MenuDisplay::Position> at,
                                         const MenuActions& actions);

}  // namespace shell::gtk
