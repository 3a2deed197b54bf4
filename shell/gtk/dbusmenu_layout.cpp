/*
 * Turns a Menu into the flat node list that dbusmenu::Layout answers from. build() counts the
 * items, picks a starting id that keeps every id within int32, and add_items walks the menu depth
 * first, giving each item the next id and a prebuilt a{sv} of its properties. Because ids are
 * handed out consecutively in the order nodes are appended, find() maps an id to its node by
 * subtraction instead of a search. tree() and subtree() rebuild the (ia{sv}av) form on demand,
 * filtering properties by name.
 */
#include "dbusmenu_layout.h"

#include <algorithm>
#include <limits>

#include "menu_icon.h"

namespace shell::gtk::dbusmenu {
namespace {

// Valid UTF-8 with every C0 control character and DEL shown as a space (a NUL would cut the
// string short on the wire, a newline would make a host draw a two-line item).
std::string plain_text(std::string_view label) {
  std::string text = repair_utf8(label);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and above are left alone so multi-byte UTF-8 sequences stay intact; only
    // single-byte controls are replaced.
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return text;
}

// The total at every nesting level, used to reserve the node vector and to check that the ids fit.
size_t count_items(const std::vector<MenuItem>& items) {
  size_t count = items.size();
  for (const MenuItem& item : items) count += count_items(item.children);
  return count;
}

void add_string(GVariantBuilder* builder, const char* name, const std::string& value) {
  g_variant_builder_add(builder, "{sv}", name, g_variant_new_string(value.c_str()));
}

void add_bool(GVariantBuilder* builder, const char* name, bool value) {
  g_variant_builder_add(builder, "{sv}", name, g_variant_new_boolean(value));
}

// Hosts draw menu icons small; a larger image would only make every layout heavier.
constexpr int kIconSide = 32;

void add_icon(GVariantBuilder* builder, const Icon& icon) {
  const std::vector<uint8_t> png = menu_icon_png(icon, kIconSide);
  // An icon that yields no PNG adds no icon-data entry at all.
  if (png.empty()) return;
  g_variant_builder_add(builder, "{sv}", "icon-data",
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), 1));
}

// The property is an aas with one inner list per key combination, and only one is ever given:
// Control+Shift+S becomes [["Control", "Shift", "S"]].
void add_shortcut(GVariantBuilder* builder, const Accelerator& accelerator) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  for (const std::string& key : shortcut_keys(accelerator))
    g_variant_builder_add(&keys, "s", key.c_str());
  GVariantBuilder combinations;
  g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&combinations, g_variant_builder_end(&keys));
  g_variant_builder_add(builder, "{sv}", "shortcut", g_variant_builder_end(&combinations));
}

// Separators carry only type and visible. The checkmark and its state (1 or 0) appear only for
// normal items whose checked value is set, and icons only for normal items.
GVariantPtr item_properties(const MenuItem& item) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (item.kind == MenuItem::Kind::Separator) {
    add_string(&builder, "type", "separator");
    add_bool(&builder, "visible", true);
  } else {
    add_string(&builder, "label", label_text(item.label));
    add_bool(&builder, "enabled", item.enabled);
    add_bool(&builder, "visible", true);
    if (item.kind == MenuItem::Kind::Submenu) add_string(&builder, "children-display", "submenu");
    if (item.accelerator && !item.accelerator->key.empty())
      add_shortcut(&builder, *item.accelerator);
    if (item.kind == MenuItem::Kind::Normal && item.checked) {
      add_string(&builder, "toggle-type", "checkmark");
      g_variant_builder_add(&builder, "{sv}", "toggle-state", g_variant_new_int32(*item.checked ? 1 : 0));
    }
    if (item.kind == MenuItem::Kind::Normal && item.icon) add_icon(&builder, *item.icon);
  }
  return own_variant(g_variant_builder_end(&builder));
}

// The root has no label; it only says its children show as a submenu.
GVariantPtr root_properties() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  add_string(&builder, "children-display", "submenu");
  return own_variant(g_variant_builder_end(&builder));
}

// Appends `items` below nodes_[parent], depth first, numbering them from `next`.
void add_items(std::vector<Node>& nodes, size_t parent, const std::vector<MenuItem>& items,
               int32_t& next) {
  for (const MenuItem& item : items) {
    Node node;
    node.id = next++;
    // Only enabled normal items get a choice, so a click on anything else reports nothing.
    if (item.kind == MenuItem::Kind::Normal && item.enabled) node.choice = repair_utf8(item.id);
    node.properties = item_properties(item);
    // The index is taken before push_back and the parent is reached by index rather than by
    // pointer, because push_back may move the vector's storage.
    const size_t index = nodes.size();
    nodes.push_back(std::move(node));
    nodes[parent].children.push_back(index);
    if (item.kind == MenuItem::Kind::Submenu) add_items(nodes, index, item.children, next);
  }
}

// An empty name list means no filter.
bool wanted(const char* name, const std::vector<std::string>& names) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Walks the cleaned text once: "_" doubles, "&&" becomes "&", the first "&" before a character
// other than "_" becomes "_", and any other "&" (later, trailing, or before "_") is dropped. For
// example "Save && _Quit &Now &Later" becomes "Save & __Quit _Now Later".
std::string label_text(std::string_view label) {
  const std::string text = plain_text(label);
  std::string result;
  result.reserve(text.size() + 8);
  bool mnemonic_placed = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      result += "__";
    } else if (c != '&') {
      result += c;
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      result += '&';
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] != '_' && !mnemonic_placed) {
      // A "_" cannot carry the mnemonic: "__" would read as a literal underscore.
      result += '_';
      mnemonic_placed = true;
    }
  }
  return result;
}

// Modifiers come in the fixed order Control, Alt, Shift, Super, then the key itself with control
// characters replaced.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator) {
  std::vector<std::string> keys;
  if (accelerator.control) keys.emplace_back("Control");
  if (accelerator.alt) keys.emplace_back("Alt");
  if (accelerator.shift) keys.emplace_back("Shift");
  if (accelerator.super) keys.emplace_back("Super");
  keys.push_back(plain_text(accelerator.key));
  return keys;
}

Layout Layout::build(const Menu& menu, int32_t first_id) {
  const size_t count = count_items(menu.items);
  // room is how many ids fit after first_id, computed from at least 1 so the subtraction cannot
  // overflow. If first_id is below 1 or the items would not fit, numbering restarts at 1: with
  // first_id at INT32_MAX - 2 and 5 items, room is 2 and the ids start again at 1.
  const auto room =
      static_cast<size_t>(std::numeric_limits<int32_t>::max() - std::max(first_id, 1));
  if (first_id < 1 || count > room) first_id = 1;

  Layout layout;
  layout.first_id_ = first_id;
  // count + 1 leaves space for the root.
  layout.nodes_.reserve(count + 1);
  layout.nodes_.push_back(Node{.id = 0, .properties = root_properties()});
  int32_t next = first_id;
  add_items(layout.nodes_, 0, menu.items, next);
  // One past the last id given, or first_id itself when the menu is empty.
  layout.next_id_ = next;
  return layout;
}

// Id 0 is always the root. Other ids are valid only within [first_id_, next_id_), and id k sits at
// index k - first_id_ + 1 because index 0 holds the root; with first_id_ 6, id 8 is nodes_[3].
const Node* Layout::find(int32_t id) const {
  if (id == 0) return &nodes_[0];
  if (id < first_id_ || id >= next_id_) return nullptr;
  return &nodes_[static_cast<size_t>(id - first_id_) + 1];
}

GVariantPtr Layout::properties(const Node& node, const std::vector<std::string>& names) {
  // With no names the stored dictionary is shared by taking a reference; otherwise matching
  // entries are copied in stored order, and requested names the node lacks are simply absent.
  if (names.empty()) return GVariantPtr(g_variant_ref(node.properties.get()));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  GVariantIter iter;
  g_variant_iter_init(&iter, node.properties.get());
  const char* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    if (wanted(name, names)) g_variant_builder_add(&builder, "{sv}", name, value);
    // The value from the iterator is a new reference, released once the builder holds its own.
    g_variant_unref(value);
  }
  return own_variant(g_variant_builder_end(&builder));
}

GVariantPtr Layout::tree(int32_t id, int depth, const std::vector<std::string>& names) const {
  const Node* node = find(id);
  if (!node) return nullptr;
  return subtree(*node, depth, names);
}

GVariantPtr Layout::subtree(const Node& node, int depth,
                            const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 gives the node with an empty children array. A negative depth passes down unchanged so
  // the whole subtree follows, and a positive one drops by one per level: depth 1 from the root
  // gives the top-level items without their children.
  if (depth != 0) {
    for (size_t index : node.children) {
      GVariantPtr child = subtree(nodes_[index], depth < 0 ? depth : depth - 1, names);
      g_variant_builder_add(&children, "v", child.get());
    }
  }
  GVariantPtr props = properties(node, names);
  return own_variant(g_variant_new("(i@a{sv}av)", node.id, props.get(), &children));
}

}  // namespace shell::gtk::dbusmenu
