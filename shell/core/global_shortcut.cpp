#include "shell/global_shortcut.h"

namespace shell {

std::string describe(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers.super) text += "Super+";
  if (shortcut.modifiers.control) text += "Control+";
  if (shortcut.modifiers.alt) text += "Alt+";
  if (shortcut.modifiers.shift) text += "Shift+";
  text += static_cast<char>('A' + static_cast<int>(shortcut.key));
  return text;
}

}  // namespace shell
