// Menus as plain data: normal items (which may be check items or carry an icon), separators, the
// platform's predefined items and submenus. A menu is never edited in place; every change builds a
// whole new one. Labels use "&" as the mnemonic marker: a single "&" is not shown, "&&" shows "&".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/result.h"

namespace shell {

class App;

enum class PredefinedMenuItem {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
};

// A key combination as menus show and trigger it. "CmdOrCtrl" is Control here.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // "R", "F5", "Delete", ...
  bool operator==(const Accelerator&) const = default;
};

struct MenuItem {
  enum class Kind { Normal, Separator, Predefined, Submenu };
  Kind kind = Kind::Normal;
  std::string id;     // Normal: reported when chosen
  std::string label;  // always valid UTF-8
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  PredefinedMenuItem predefined = PredefinedMenuItem::About;
  std::vector<MenuItem> children;  // Submenu
  // Normal only. Set: a check item showing this state, which the user's choice toggles.
  std::optional<bool> checked;
  // Normal only: drawn before the label. Shared, so copying a menu never copies pixels.
  std::shared_ptr<const Icon> icon;
};

struct Menu {
  std::vector<MenuItem> items;
};

// Item creation. Labels that are not valid UTF-8 are repaired (each bad byte becomes U+FFFD)
// rather than refused, so no caller's text can break a menu or its export.
Result<MenuItem> normal_item(std::string id, std::string_view label, bool enabled,
                             std::optional<std::string_view> accelerator = std::nullopt);
// A normal item that shows and toggles a checked state.
Result<MenuItem> check_item(std::string id, std::string_view label, bool enabled, bool checked,
                            std::optional<std::string_view> accelerator = std::nullopt);
// A normal item with an icon; fails on an icon whose pixels do not match its size.
Result<MenuItem> icon_item(std::string id, std::string_view label, bool enabled,
                           std::shared_ptr<const Icon> icon,
                           std::optional<std::string_view> accelerator = std::nullopt);
Result<MenuItem> separator_item();
// `label` replaces the platform's default text where given.
Result<MenuItem> predefined_item(PredefinedMenuItem which,
                                 std::optional<std::string_view> label = std::nullopt);
Result<MenuItem> submenu_item(std::string_view title, bool enabled, std::vector<MenuItem> items);
Result<Menu> make_menu(std::vector<MenuItem> items);

// "CmdOrCtrl+Shift+R" and the like; fails on an unknown modifier or an empty key.
Result<Accelerator> parse_accelerator(std::string_view text);
// What a label shows: mnemonic markers removed.
std::string display_label(std::string_view label);
// Default text of a predefined item ("Cu&t", "&Copy", ...).
std::string default_label(PredefinedMenuItem which);
// Default key of a predefined item, if it has one.
std::optional<Accelerator> default_accelerator(PredefinedMenuItem which);
// Event names: letters, digits, "-", "/", ":" and "_", at least one character.
bool is_valid_event_name(std::string_view name);
// Width times height RGBA pixels, neither side zero.
bool icon_is_whole(const Icon& icon);
// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

struct MenuEvent {
  std::string id;
};

using MenuListener = std::function<void(App&, const MenuEvent&)>;

}  // namespace shell
