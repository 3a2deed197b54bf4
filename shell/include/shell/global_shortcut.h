// System-wide keyboard shortcuts: modifiers and a physical key, reported as pressed or released.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

class App;

struct Modifiers {
  bool super = false;  // the Command key of other platforms
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool operator==(const Modifiers&) const = default;
};

// Physical key positions, named after the US layout's key caps.
// clang-format off
enum class KeyCode {
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Space, Enter, Tab, Escape, Backspace, Insert, Delete, Home, End, PageUp, PageDown,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote, Comma, Period,
  Slash,
};
// clang-format on
inline constexpr int kKeyCodeCount = static_cast<int>(KeyCode::Slash) + 1;

struct Shortcut {
  Modifiers modifiers;
  KeyCode key = KeyCode::KeyA;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Fails with a clear text when the system refuses the combination, e.g. another program holds it.
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

// "Super+Shift+T" and the like, for messages.
std::string describe(const Shortcut& shortcut);
// "T", "7", "F5", "Space", "Minus": the name describe() gives the key.
std::string_view key_name(KeyCode key);

}  // namespace shell
