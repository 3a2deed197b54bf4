// The few X11 calls the backend needs, kept apart because Xlib's macros clash with our names.
#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// The X server's current time for focus requests, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

}  // namespace shell::gtk
