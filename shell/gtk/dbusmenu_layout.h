// A menu as com.canonical.dbusmenu shows it: numbered items, their properties and the layout tree,
// built once per menu so that every request of a host is answered from the same snapshot.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gvariant_ptr.h"
#include "shell/menu.h"

namespace shell::gtk::dbusmenu {

// A label in dbusmenu's convention: "_" marks the mnemonic and "__" is a literal "_". Only the
// first "&x" becomes "_x"; later markers are dropped, which every host displays the same way.
// Control characters become spaces and bad UTF-8 is repaired, so any text is a valid D-Bus string.
std::string label_text(std::string_view label);

// The "shortcut" property: one key combination as modifier names followed by the key.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator);

struct Node {
  int32_t id = 0;
  // The id reported when the item is clicked: enabled normal items only.
  std::optional<std::string> choice;
  GVariantPtr properties;        // a{sv}
  std::vector<size_t> children;  // indices into the layout's nodes
};

class Layout {
 public:
  // Numbers the items in menu order from `first_id` on (depth first); the root is always 0. When
  // the numbers would run past the int32 range they start again at 1.
  static Layout build(const Menu& menu, int32_t first_id);

  // The first id the next menu should use, so a click on an item of a replaced menu never
  // lands on an item of the new one.
  int32_t next_id() const { return next_id_; }
  const Node* find(int32_t id) const;
  const std::vector<Node>& nodes() const { return nodes_; }

  // The (ia{sv}av) tree under `id`, `depth` levels deep (-1: all), with only the properties named
  // (none named: all). Null for an unknown id.
  GVariantPtr tree(int32_t id, int depth, const std::vector<std::string>& names) const;
  // The a{sv} of one node, filtered as for tree().
  static GVariantPtr properties(const Node& node, const std::vector<std::string>& names);

 private:
  GVariantPtr subtree(const Node& node, int depth, const std::vector<std::string>& names) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root
  int32_t first_id_ = 1;
  int32_t next_id_ = 1;
};

}  // namespace shell::gtk::dbusmenu
