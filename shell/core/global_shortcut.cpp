/*
 * Turns shortcuts into readable text. key_name maps a key code to its name by its position in a
 * fixed table of names. describe puts the held modifiers in front of that name, always in the
 * order Super, Control, Alt, Shift.
 */
#include "shell/global_shortcut.h"

#include <array>

namespace shell {
namespace {

// clang-format off
constexpr std::array<std::string_view, kKeyCodeCount> kKeyNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Space", "Enter", "Tab", "Escape", "Backspace", "Insert", "Delete", "Home", "End", "PageUp",
    "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote",
    "Comma", "Period", "Slash",
};
// clang-format on

}  // namespace

std::string_view key_name(KeyCode key) {
  // A code at or past the end of the table reads as "?", so the table is never indexed out of
  // range.
  const auto index = static_cast<size_t>(key);
  return index < kKeyNames.size() ? kKeyNames[index] : "?";
}

// For example, a shortcut holding Control and Shift with the key named "Z" gives
// "Control+Shift+Z".
std::string describe(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers.super) text += "Super+";
  if (shortcut.modifiers.control) text += "Control+";
  if (shortcut.modifiers.alt) text += "Alt+";
  if (shortcut.modifiers.shift) text += "Shift+";
  text += key_name(shortcut.key);
  return text;
}

}  // namespace shell
