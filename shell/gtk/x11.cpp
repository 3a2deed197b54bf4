#include "x11.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell::gtk {

guint32 x11_server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

bool x11_frame_geometry(GdkWindow* window, GdkRectangle& frame) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  gdk_x11_display_error_trap_push(gdk_display);
  // The frame window moves and resizes in one request, unlike the extents property, which the
  // window manager updates separately and which is stale in between.
  Window current = GDK_WINDOW_XID(window);
  bool found = false;
  for (int depth = 0; depth < 32; ++depth) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == None) {
      found = true;
      break;
    }
    current = parent;
  }
  XWindowAttributes attributes{};
  found = found && XGetWindowAttributes(display, current, &attributes);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (!found) return false;
  frame = {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
           attributes.height + 2 * attributes.border_width};
  return true;
}

bool x11_window_has_input_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window ours = GDK_WINDOW_XID(window);
  // The focus window may vanish while we walk up from it; its error must not end the program.
  gdk_x11_display_error_trap_push(gdk_display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 32; ++depth) {
    if (focus == ours) {
      inside = true;
      break;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return inside;
}

}  // namespace shell::gtk
