// Moving a record onto a live window and reading a live window back into a record. These act on
// the window only; the caller holds whatever locks guard the record.
#pragma once

#include "shell/geometry.h"
#include "shell/result.h"
#include "shell/window.h"
#include "window_state/window_record.h"

namespace orvu::window_state {

// True when a corner of the record's rectangle (x, y, width, height) lies on the monitor, left
// and top edges inclusive, right and bottom exclusive. Computed in 64 bits, so rectangles and
// monitors near the ends of the 32-bit range neither wrap nor overflow.
bool intersects(const WindowRecord& record, const shell::Monitor& monitor);

// Applies a saved record: decorations, position (only when on some monitor; from before the
// maximize when it was maximized), size, maximize, full screen, then show and focus. The first
// failure ends it; what was applied stays applied.
shell::Status apply_record(shell::Window& window, const WindowRecord& record, StateFlags flags);

// A default record with the window's live values for `flags`; size and position are taken even
// from a maximized or minimized window.
shell::Result<WindowRecord> live_record(shell::Window& window, StateFlags flags);

// Updates `record` from the live window for `flags`. Size and position are left alone while the
// window is maximized or minimized, and a zero size is never stored. The first failing query
// ends it.
shell::Status capture(shell::Window& window, WindowRecord& record, StateFlags flags);

}  // namespace orvu::window_state
