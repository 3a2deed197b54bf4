// The few X11 calls the backend needs, kept apart because Xlib's macros clash with our names.
#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// The X server's current time for focus requests, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

// The outer frame of a toplevel as the window manager placed it: the geometry of its ancestor
// that is a child of the root window, in X pixels. False off X11 or when it cannot be read.
bool x11_frame_geometry(GdkWindow* window, GdkRectangle& frame);

// Whether the X server's input focus is on `window` or inside it right now. False off X11.
bool x11_window_has_input_focus(GdkWindow* window);

}  // namespace shell::gtk
