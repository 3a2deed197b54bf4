// Shortcut texts as pages write them ("CommandOrControl+Shift+K", "Alt+F4") read into modifiers
// and a physical key.
#pragma once

#include <string_view>

#include "platform.h"
#include "shell/global_shortcut.h"
#include "shell/result.h"

namespace shell {

// Parts are separated by "+", in any order, without regard to case; exactly one key. Modifiers:
// Shift; Control/Ctrl; Alt/Option; Super/Meta/Command/Cmd (the Command key of macOS);
// CommandOrControl/CmdOrCtrl/CommandOrCtrl/CmdOrControl (Command on macOS, Control elsewhere).
// Keys: A-Z or KeyA-KeyZ, 0-9 or Digit0-Digit9, F1-F24, Space, Enter/Return, Tab, Escape/Esc,
// Backspace, Insert, Delete/Del, Home, End, PageUp, PageDown, Up/Down/Left/Right or
// ArrowUp/..., and the punctuation keys by character or name ("-" or Minus; = [ ] \ ; ' ` , . /
// as Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote, Comma, Period,
// Slash). AltGr is refused: which modifier it is depends on the keyboard layout.
Result<Shortcut> parse_shortcut(std::string_view text, Platform platform = kThisPlatform);

}  // namespace shell
