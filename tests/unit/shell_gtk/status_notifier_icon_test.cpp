/*
 * Checks the pure icon conversions. RGBA bytes become the ARGB32 bytes and the pixmap variant a
 * tray item publishes, a byte count that does not match the size is refused, and symbolic icons
 * are written as SVG in which only opacity carries the shape.
 */
#include "status_notifier_icon.h"

#include <gtest/gtest.h>

#include "gobject_ptr.h"

namespace shell::gtk {
namespace {

TEST(StatusNotifierIcon, PixelsBecomeArgbInNetworkOrder) {
  const Icon icon{.width = 2, .height = 1, .rgba = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0xFF}};
  auto pixels = argb32_pixels(icon);
  ASSERT_TRUE(pixels) << pixels.error().message;
  // Each pixel's alpha moves in front of its colour: 10 20 30 40 becomes 40 10 20 30, and 0 0 0 FF
  // becomes FF 0 0 0.
  EXPECT_EQ(pixels.value(), (std::vector<uint8_t>{0x40, 0x10, 0x20, 0x30, 0xFF, 0, 0, 0}));

  auto pixmap = icon_pixmap(icon);
  ASSERT_TRUE(pixmap);
  GCharPtr text(g_variant_print(pixmap.value().get(), FALSE));
  // The pixmap is an array of (width, height, bytes) tuples holding one entry for this icon.
  EXPECT_STREQ(text.get(), "[(2, 1, [0x40, 0x10, 0x20, 0x30, 0xff, 0x00, 0x00, 0x00])]");
}

TEST(StatusNotifierIcon, AnEmptyIconHasNoPixmapAndAWrongSizeIsAnError) {
  auto empty = icon_pixmap(Icon{});
  ASSERT_TRUE(empty);
  // An empty icon is not an error; it gives an array with no entries.
  EXPECT_EQ(g_variant_n_children(empty.value().get()), 0u);

  auto wrong =
      icon_pixmap(Icon{.width = 44, .height = 44, .rgba = std::vector<uint8_t>(44 * 44 * 4 - 1)});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "the tray icon has 7743 bytes, 44 x 44 RGBA pixels need 7744");
}

TEST(StatusNotifierIcon, SymbolicSvgKeepsTheShapeInOpacity) {
  const Icon icon{.width = 3, .height = 1, .rgba = {0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255}};
  const std::string svg = symbolic_svg(icon);
  EXPECT_NE(svg.find("viewBox=\"0 0 3 1\""), std::string::npos);
  EXPECT_EQ(svg.find("x=\"0\""), std::string::npos) << "transparent pixels are left out";
  // Alpha 128 becomes 128/255, rounded to 0.502, and alpha 255 becomes 1; every drawn pixel is
  // filled black, so only opacity keeps the shape.
  EXPECT_NE(
      svg.find(
          "<rect x=\"1\" y=\"0\" width=\"1\" height=\"1\" fill=\"#000\" fill-opacity=\"0.502\"/>"),
      std::string::npos);
  EXPECT_NE(
      svg.find("<rect x=\"2\" y=\"0\" width=\"1\" height=\"1\" fill=\"#000\" fill-opacity=\"1\"/>"),
      std::string::npos);
}

}  // namespace
}  // namespace shell::gtk
