// The tray icon as StatusNotifierItem hosts take it: ARGB32 pixels in network byte order, and
// for template icons a symbolic SVG that hosts drawing with the icon theme recolour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gvariant_ptr.h"
#include "shell/geometry.h"
#include "shell/result.h"

namespace shell::gtk {

// Each RGBA pixel as the bytes A, R, G, B. Fails when the byte count does not match the size.
Result<std::vector<uint8_t>> argb32_pixels(const Icon& icon);
// The IconPixmap property, a(iiay): one image, or none for an empty icon.
Result<GVariantPtr> icon_pixmap(const Icon& icon);
// One square per pixel that has any alpha, filled black with that alpha as its opacity: the
// shape stays in the alpha while a host's symbolic-icon stylesheet replaces the fill colour.
std::string symbolic_svg(const Icon& icon);

}  // namespace shell::gtk
