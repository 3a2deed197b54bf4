#include "x11.h"

#include <gdk/gdkx.h>

namespace shell::gtk {

guint32 x11_server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace shell::gtk
