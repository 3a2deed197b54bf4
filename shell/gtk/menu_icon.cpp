/*
 * Turns an Icon's RGBA bytes into a GdkPixbuf that is shrunk, never enlarged, to fit within
 * max_side, and encodes that pixbuf as PNG. Because menu_icon_png goes through menu_icon_pixbuf,
 * both turn down the same icons.
 */
#include "menu_icon.h"

#include <algorithm>

#include "shell/menu.h"

namespace shell::gtk {

GObjectPtr<GdkPixbuf> menu_icon_pixbuf(const Icon& icon, int max_side) {
  // The row stride, width * 4, has to fit in an int, so wider icons are refused.
  if (!icon_is_whole(icon) || max_side < 1 || icon.width > G_MAXINT / 4 || icon.height > G_MAXINT) {
    return nullptr;
  }
  // A view of the icon's own pixels; the scaled copy below is what is kept.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  auto full = adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(bytes);
  if (!full) return nullptr;
  // For example, a 64 x 32 icon with max_side 16 gets scale 0.25 and becomes 16 x 8, while a 10 x
  // 8 icon keeps scale 1 and its own size.
  const double scale =
      std::min(1.0, static_cast<double>(max_side) / std::max(icon.width, icon.height));
  const int width = std::max(1, static_cast<int>(icon.width * scale + 0.5));
  // Sides round to the nearest pixel but never drop below 1: a 100 x 1 icon at max_side 10 gives a
  // height of 0.1, which rounds to 0 and is raised to 1.
  const int height = std::max(1, static_cast<int>(icon.height * scale + 0.5));
  return adopt(gdk_pixbuf_scale_simple(full.get(), width, height, GDK_INTERP_BILINEAR));
}

std::vector<uint8_t> menu_icon_png(const Icon& icon, int max_side) {
  auto pixbuf = menu_icon_pixbuf(icon, max_side);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  // gdk-pixbuf allocates the buffer; it is copied into the vector and then released with g_free.
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  std::vector<uint8_t> png(reinterpret_cast<uint8_t*>(buffer),
                           reinterpret_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  return png;
}

}  // namespace shell::gtk
