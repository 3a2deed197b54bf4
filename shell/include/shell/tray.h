// The tray item: an icon in the panel with a menu, reported icon events and a menu that is
// replaced whole on every change; its icon, title, tooltip and visibility change in place.
#pragma once

#include <functional>
#include <string>

#include "shell/geometry.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace shell {

class App;

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState button_state = ButtonState::Up;
};

using TrayIconListener = std::function<void(App&, const TrayIconEvent&)>;

struct TraySettings {
  std::string id;
  Icon icon;
  // Drawn in the panel's own foreground colour where the host can; shape carried by alpha.
  bool icon_is_template = false;
  Menu menu;
  bool show_menu_on_left_click = false;
  std::string title;    // empty: none
  std::string tooltip;  // empty: none
  bool visible = true;
  TrayIconListener on_icon_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(Menu menu) = 0;
  // Fails when the icon's size and bytes disagree; the item keeps its icon then.
  virtual Status set_icon(Icon icon) = 0;
  virtual Status set_icon_as_template(bool is_template) = 0;
  virtual Status set_title(std::string title) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
  // A hidden item stays registered; hosts are told to stop showing it.
  virtual Status set_visible(bool visible) = 0;
  virtual Status set_show_menu_on_left_click(bool show) = 0;
};

}  // namespace shell
