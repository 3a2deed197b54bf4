// Global shortcuts on X11: passive key grabs on the root window for every Lock and NumLock
// variant of a combination, reported as pressed and released.
#pragma once

#include <functional>
#include <memory>

#include "shell/global_shortcut.h"
#include "shell/result.h"

namespace shell::gtk {

using ShortcutReport = std::function<void(const Shortcut&, ShortcutState)>;

// Fails when the display is not an X11 display.
Result<std::shared_ptr<GlobalShortcuts>> make_x11_shortcuts(ShortcutReport report);

}  // namespace shell::gtk
