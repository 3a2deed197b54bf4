// Icons of menu items as GTK and dbusmenu hosts take them: a pixbuf at most a given size, and
// the same as PNG bytes.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "gobject_ptr.h"
#include "shell/geometry.h"

namespace shell::gtk {

// The icon scaled down, keeping its shape, so neither side exceeds `max_side`; null for an icon
// whose pixels do not match its size.
GObjectPtr<GdkPixbuf> menu_icon_pixbuf(const Icon& icon, int max_side);
// The same as PNG bytes; empty when it cannot be made.
std::vector<uint8_t> menu_icon_png(const Icon& icon, int max_side);

}  // namespace shell::gtk
