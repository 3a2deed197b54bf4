/*
 * Converts a tray Icon into the two forms hosts read: argb32_pixels reorders the RGBA bytes, and
 * icon_pixmap wraps the result as the IconPixmap value. symbolic_svg builds a separate vector
 * image from the alpha channel alone, with one opaque-or-translucent square per pixel.
 */
#include "status_notifier_icon.h"

#include <glib.h>

namespace shell::gtk {

Result<std::vector<uint8_t>> argb32_pixels(const Icon& icon) {
  // The product is taken in 64 bits so that large sides cannot wrap; for example, 16 x 16 needs
  // 1024 bytes.
  const uint64_t expected = uint64_t{icon.width} * icon.height * 4;
  if (icon.rgba.size() != expected) {
    return make_error("the tray icon has " + std::to_string(icon.rgba.size()) + " bytes, " +
                      std::to_string(icon.width) + " x " + std::to_string(icon.height) +
                      " RGBA pixels need " + std::to_string(expected));
  }
  std::vector<uint8_t> argb(icon.rgba.size());
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    // Example: the RGBA bytes 10, 20, 30, 255 come out as 255, 10, 20, 30.
    argb[i] = icon.rgba[i + 3];
    argb[i + 1] = icon.rgba[i];
    argb[i + 2] = icon.rgba[i + 1];
    argb[i + 3] = icon.rgba[i + 2];
  }
  return argb;
}

Result<GVariantPtr> icon_pixmap(const Icon& icon) {
  auto pixels = argb32_pixels(icon);
  if (!pixels) return pixels.error();
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  // A 0 x 0 icon has no bytes and yields an empty array, meaning no image.
  if (!pixels.value().empty()) {
    // The bytes are copied into the variant, so the vector can go when this function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.value().data(),
                                                pixels.value().size(), 1);
    g_variant_builder_add(&images, "(ii@ay)", static_cast<int32_t>(icon.width),
                          static_cast<int32_t>(icon.height), bytes);
  }
  return own_variant(g_variant_builder_end(&images));
}

std::string symbolic_svg(const Icon& icon) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      std::to_string(icon.width) + "\" height=\"" + std::to_string(icon.height) +
      "\" viewBox=\"0 0 " + std::to_string(icon.width) + " " + std::to_string(icon.height) +
      "\" shape-rendering=\"crispEdges\">\n";
  // Bytes that do not match the size give a frame with no squares, an empty image.
  if (icon.rgba.size() == uint64_t{icon.width} * icon.height * 4) {
    for (uint32_t y = 0; y < icon.height; ++y) {
      for (uint32_t x = 0; x < icon.width; ++x) {
        const uint8_t alpha = icon.rgba[(uint64_t{y} * icon.width + x) * 4 + 3];
        if (alpha == 0) continue;
        // Thousandths by hand: printf's "%f" follows the locale's decimal separator.
        const unsigned thousandths = (alpha * 1000u + 127u) / 255u;
        std::string opacity = "1";
        if (thousandths < 1000) {
          const std::string digits = std::to_string(thousandths);
          opacity = "0." + std::string(3 - digits.size(), '0') + digits;
        }
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"1\" height=\"1\" fill=\"#000\" fill-opacity=\"" + opacity + "\"/>\n";
      }
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace shell::gtk
