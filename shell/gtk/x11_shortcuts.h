// Global shortcuts on X11: passive key grabs on the root window for every Lock and NumLock
// variant of a combination, reported as pressed and released.
#pragma once

#include <functional>
#include <memory>

#include "shell/global_shortcut.h"
#include "shell/result.h"
#include "shortcut_registry.h"

namespace shell::gtk {

// Fails when the display is not an X11 display. `report` hears every grabbed combination.
Result<std::unique_ptr<ShortcutGrabber>> make_x11_grabber(ShortcutReport report);

}  // namespace shell::gtk
