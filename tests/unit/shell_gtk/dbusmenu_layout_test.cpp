/*
 * Checks how a menu is turned into a dbusmenu layout of numbered nodes. Layout::build numbers the
 * items depth first from a given start, root 0, and each node keeps its GVariant properties and,
 * for items the user can pick, a choice string. tree() then serves a subtree by id, depth and
 * property names, and label_text and shortcut_keys convert labels and accelerators to dbusmenu
 * conventions. Expectations are compared as printed GVariant text.
 */
#include "dbusmenu_layout.h"

#include <gtest/gtest.h>

#include "gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>
#include <vector>

namespace shell::gtk::dbusmenu {
namespace {

// g_variant_print with FALSE leaves out type annotations except where an empty container needs
// one, which is why the expectations contain @av and @a{sv}.
std::string print(const GVariantPtr& value) {
  shell::gtk::GCharPtr text(g_variant_print(value.get(), FALSE));
  return text.get();
}

// A Normal item with only id, label and enabled set, so every other field keeps its default.
MenuItem normal(std::string id, std::string label, bool enabled = true) {
  return MenuItem{.kind = MenuItem::Kind::Normal,
                  .id = std::move(id),
                  .label = std::move(label),
                  .enabled = enabled};
}

// Numbered from 1, the items get ids status 1, complete 2, separator 3, predefined 4, submenu 5
// and its child deep 6, with the root as 0.
Menu sample_menu() {
  MenuItem predefined{.kind = MenuItem::Kind::Predefined,
                      .label = "Cu&t",
                      .accelerator = Accelerator{.control = true, .key = "X"},
                      .predefined = PredefinedMenuItem::Cut};
  MenuItem submenu{
      .kind = MenuItem::Kind::Submenu, .label = "More", .children = {normal("deep", "Deep")}};
  return Menu{{normal("status", "R&D", false), normal("complete", "&Complete"),
               MenuItem{.kind = MenuItem::Kind::Separator}, predefined, submenu}};
}

TEST(DbusmenuLabel, FollowsTheAmpersandRuleInUnderscoreConvention) {
  const struct {
    const char* label;
    const char* expected;
  } cases[] = {
      {"Plain", "Plain"},
      {"&Complete", "_Complete"},
      {"R&D sync", "R_D sync"},  // shown as "RD sync": "D" is the mnemonic
      {"R&&D", "R&D"},
      {"a&&&b", "a&_b"},
      {"&&&&", "&&"},
      {"&", ""},
      {"ends&", "ends"},
      {"&a&b", "_ab"},  // one mnemonic; the second marker is dropped
      {"snake_case", "snake__case"},
      {"&_x", "__x"},  // a "_" cannot carry the mnemonic
      {"__", "____"},
      {"<b>x</b>", "<b>x</b>"},  // dbusmenu labels are plain text
      {"tab\tnew\nline\x7f", "tab new line "},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"\xE2\x96\xB6 Write", "\xE2\x96\xB6 Write"},
  };
  // Traced, "a&&&b" gives "&" for the doubled marker and "_b" for the remaining mnemonic, so
  // "a&_b"; a literal underscore is doubled so it is not read as a mnemonic.
  for (const auto& c : cases) EXPECT_EQ(label_text(c.label), c.expected) << c.label;
}

TEST(DbusmenuLabel, EmbeddedNulBecomesASpaceInsteadOfCuttingTheLabel) {
  // The length is given explicitly so the NUL stays in the string; replacing it keeps the text
  // after it.
  EXPECT_EQ(label_text(std::string("a\0b", 3)), "a b");
}

TEST(DbusmenuLayout, WholeTreeCarriesEveryItemWithItsProperties) {
  const Layout layout = Layout::build(sample_menu(), 1);
  // The root carries only children-display, the separator has type and visible but no label or
  // enabled, and the predefined item's accelerator becomes a shortcut list.
  EXPECT_EQ(print(layout.tree(0, -1, {})),
            "(0, {'children-display': <'submenu'>}, "
            "[<(1, {'label': <'R_D'>, 'enabled': <false>, 'visible': <true>}, @av [])>, "
            "<(2, {'label': <'_Complete'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(3, {'type': <'separator'>, 'visible': <true>}, @av [])>, "
            "<(4, {'label': <'Cu_t'>, 'enabled': <true>, 'visible': <true>, 'shortcut': "
            "<[['Control', 'X']]>}, @av [])>, "
            "<(5, {'label': <'More'>, 'enabled': <true>, 'visible': <true>, 'children-display': "
            "<'submenu'>}, "
            "[<(6, {'label': <'Deep'>, 'enabled': <true>, 'visible': <true>}, @av [])>])>])");
  // Six items numbered from 1 use ids 1 through 6, so the next free id is 7.
  EXPECT_EQ(layout.next_id(), 7);
}

TEST(DbusmenuLayout, DepthAndPropertyNamesNarrowTheTree) {
  const Layout layout = Layout::build(sample_menu(), 1);
  // Depth 0 returns the node alone, without children.
  EXPECT_EQ(print(layout.tree(0, 0, {})), "(0, {'children-display': <'submenu'>}, [])");
  // Depth 1 includes the direct children, and the name list keeps only the listed properties on
  // every node returned.
  EXPECT_EQ(print(layout.tree(5, 1, {"label"})),
            "(5, {'label': <'More'>}, [<(6, {'label': <'Deep'>}, @av [])>])");
  // Nodes lacking every requested property still appear, with an empty dictionary.
  EXPECT_EQ(print(layout.tree(0, 1, {"type"})),
            "(0, {}, [<(1, @a{sv} {}, @av [])>, <(2, @a{sv} {}, @av [])>, "
            "<(3, {'type': <'separator'>}, @av [])>, <(4, @a{sv} {}, @av [])>, <(5, @a{sv} {}, @av "
            "[])>])");
  // An id not in the layout yields nullptr rather than an empty node.
  EXPECT_EQ(layout.tree(42, -1, {}), nullptr);
}

TEST(DbusmenuLayout, OnlyEnabledNormalItemsCanBeChosen) {
  const Layout layout = Layout::build(sample_menu(), 1);
  // choice is set only on enabled Normal items and holds the item's id string.
  EXPECT_FALSE(layout.find(0)->choice);  // root
  EXPECT_FALSE(layout.find(1)->choice);  // disabled
  EXPECT_EQ(layout.find(2)->choice, "complete");
  EXPECT_FALSE(layout.find(3)->choice);  // separator
  EXPECT_FALSE(layout.find(4)->choice);  // predefined: nothing to report from a tray
  EXPECT_FALSE(layout.find(5)->choice);  // submenu title
  EXPECT_EQ(layout.find(6)->choice, "deep");
}

TEST(DbusmenuLayout, ANewMenuNeverReusesTheIdsOfTheOneItReplaces) {
  const Layout first = Layout::build(sample_menu(), 1);
  const Layout second = Layout::build(Menu{{normal("quit", "Quit")}}, first.next_id());
  // The second layout starts at 7, so ids 1 to 6 from the first are absent from it.
  EXPECT_EQ(second.find(2), nullptr);
  EXPECT_EQ(second.find(7)->choice, "quit");

  // Near the end of the int32 range the numbering starts again rather than overflowing.
  const Layout wrapped = Layout::build(sample_menu(), INT32_MAX - 2);
  // Six items from INT32_MAX - 2 would pass INT32_MAX, so the whole menu is numbered from 1
  // instead and next_id is again 7.
  EXPECT_EQ(wrapped.find(1)->id, 1);
  EXPECT_EQ(wrapped.next_id(), 7);
}

TEST(DbusmenuLayout, HostileTextStillGivesValidStrings) {
  // A one-mebibyte label, which must come through at full length.
  const std::string huge(1 << 20, 'x');
  const Menu menu{{normal("big", huge), normal("bad\xC3", "\xC3\x28 \x01\x02 &&&&& &"),
                   normal("markup", "<b>x</b> &amp;")}};
  const Layout layout = Layout::build(menu, 1);
  GVariantPtr tree = layout.tree(0, -1, {});
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(g_variant_is_normal_form(tree.get()));
  const char* label = nullptr;
  ASSERT_TRUE(g_variant_lookup(layout.find(1)->properties.get(), "label", "&s", &label));
  EXPECT_EQ(std::string(label).size(), huge.size());
  ASSERT_TRUE(g_variant_lookup(layout.find(2)->properties.get(), "label", "&s", &label));
  // The stray lead byte is replaced, the two control bytes become spaces, four markers give "&&",
  // the fifth marks the space as mnemonic and the trailing marker is dropped.
  EXPECT_STREQ(label, "\xEF\xBF\xBD(    &&_ ");
  // The choice string gets the same replacement for the invalid byte in the id.
  EXPECT_EQ(layout.find(2)->choice, "bad\xEF\xBF\xBD");
  ASSERT_TRUE(g_variant_lookup(layout.find(3)->properties.get(), "label", "&s", &label));
  // Markup is left as text; the ampersand of the entity is taken as a mnemonic marker.
  EXPECT_STREQ(label, "<b>x</b> _amp;");
}

// The icon-data bytes of a node, decoded: {width, height}, or {0, 0} when it has none.
std::pair<int, int> icon_size(const Node& node) {
  // own_variant takes over the looked-up reference so it is released on every return path.
  GVariant* data = g_variant_lookup_value(node.properties.get(), "icon-data", G_VARIANT_TYPE_BYTESTRING);
  if (!data) return {0, 0};
  GVariantPtr owned = own_variant(data);
  gsize size = 0;
  const auto* bytes = static_cast<const guchar*>(g_variant_get_fixed_array(data, &size, 1));
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader.get(), bytes, size, nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // {-1, -1} tells bytes that are present but fail to decode as PNG apart from no icon at all.
  if (!pixbuf) return {-1, -1};
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

TEST(DbusmenuLayout, CheckItemsCarryTheirToggleAndIconItemsAPng) {
  MenuItem on = normal("pin", "Pin");
  on.checked = true;
  MenuItem off = normal("mute", "Mute");
  off.checked = false;
  MenuItem small = normal("small", "Small");
  // Four bytes per pixel: 2 × 3 × 4 = 24 bytes.
  small.icon = std::make_shared<const Icon>(Icon{2, 3, std::vector<uint8_t>(2 * 3 * 4, 200)});
  MenuItem large = normal("large", "Large");
  large.icon = std::make_shared<const Icon>(Icon{256, 128, std::vector<uint8_t>(256 * 128 * 4, 90)});
  MenuItem broken = normal("broken", "Broken");
  // Four bytes cannot fill the size claimed, so this icon must be dropped.
  broken.icon = std::make_shared<const Icon>(Icon{4000000000u, 4000000000u, {1, 2, 3, 4}});
  const Layout layout = Layout::build(Menu{{on, off, small, large, broken}}, 1);

  // A checked item gets a checkmark with state 1, an unchecked one state 0, and items with checked
  // unset carry neither property.
  EXPECT_EQ(print(layout.tree(0, 1, {"toggle-type", "toggle-state"})),
            "(0, {}, [<(1, {'toggle-type': <'checkmark'>, 'toggle-state': <1>}, @av [])>, "
            "<(2, {'toggle-type': <'checkmark'>, 'toggle-state': <0>}, @av [])>, "
            "<(3, @a{sv} {}, @av [])>, <(4, @a{sv} {}, @av [])>, <(5, @a{sv} {}, @av [])>])");
  // A check item is chosen like any item; the shell toggles it.
  EXPECT_EQ(layout.find(1)->choice, "pin");
  EXPECT_EQ(layout.find(2)->choice, "mute");

  EXPECT_EQ(icon_size(*layout.find(3)), std::make_pair(2, 3));
  // 256 by 128 comes out as 32 by 16, keeping the 2:1 shape.
  EXPECT_EQ(icon_size(*layout.find(4)), std::make_pair(32, 16));  // scaled down, shape kept
  // Pixels that do not match the size: the item stays, without an icon.
  EXPECT_EQ(icon_size(*layout.find(5)), std::make_pair(0, 0));
  EXPECT_EQ(layout.find(5)->choice, "broken");
  // Even with an icon dropped, the whole tree stays in GVariant normal form.
  EXPECT_TRUE(g_variant_is_normal_form(layout.tree(0, -1, {}).get()));
}

TEST(DbusmenuShortcut, ModifiersInDbusmenuNamesThenTheKey) {
  // Modifiers come first in the order Control, Shift, Alt, Super, with the key last.
  EXPECT_EQ(shortcut_keys(Accelerator{.control = true, .shift = true, .key = "R"}),
            (std::vector<std::string>{"Control", "Shift", "R"}));
  EXPECT_EQ(shortcut_keys(Accelerator{.alt = true, .super = true, .key = "F5"}),
            (std::vector<std::string>{"Alt", "Super", "F5"}));
}

}  // namespace
}  // namespace shell::gtk::dbusmenu
