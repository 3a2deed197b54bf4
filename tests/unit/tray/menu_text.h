// Menus written as one line per entry, so whole menus compare as lists in test tables.
#pragma once

#include <string>
#include <vector>

#include "shell/menu.h"

namespace orvu::tray::testing {

// "id|label|on" or "id|label|off"; "---" for a separator; predefined and submenu entries by kind.
inline std::string entry_text(const shell::MenuItem& item) {
  switch (item.kind) {
    case shell::MenuItem::Kind::Separator:
      return "---";
    case shell::MenuItem::Kind::Normal:
      return item.id + "|" + item.label + "|" + (item.enabled ? "on" : "off");
    case shell::MenuItem::Kind::Predefined:
      return "predefined|" + item.label;
    case shell::MenuItem::Kind::Submenu:
      return "submenu|" + item.label;
  }
  return "?";
}

inline std::vector<std::string> menu_text(const std::vector<shell::MenuItem>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) lines.push_back(entry_text(item));
  return lines;
}

inline std::vector<std::string> menu_text(const shell::Menu& menu) { return menu_text(menu.items); }

}  // namespace orvu::tray::testing
