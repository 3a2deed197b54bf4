// System-wide keyboard shortcuts: modifiers and a physical key, reported as pressed or released.
#pragma once

#include <functional>
#include <string>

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
enum class KeyCode { KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
                     KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ };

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

}  // namespace shell
