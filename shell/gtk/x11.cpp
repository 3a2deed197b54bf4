#include "x11.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell::gtk {

guint32 x11_server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

bool x11_window_has_input_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window ours = GDK_WINDOW_XID(window);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Walk up from the focus window: it may be a child of ours.
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 32; ++depth) {
    if (focus == ours) return true;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

}  // namespace shell::gtk
