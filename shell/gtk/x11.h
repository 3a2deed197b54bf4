// The few X11 calls the backend needs, kept apart because Xlib's macros clash with our names.
#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// The X server's current time for focus requests, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

// Whether the X server's input focus is on `window` or inside it right now. False off X11.
bool x11_window_has_input_focus(GdkWindow* window);

}  // namespace shell::gtk
