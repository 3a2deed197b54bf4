// Menus that pages build through handles: menus, submenus and their items with their state, the
// edits pages make, the limits that keep a menu showable, and whole snapshots for whoever shows
// one. Everything here runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.h"
#include "shell/menu.h"
#include "shell/resources.h"
#include "shell/result.h"

namespace shell::page_menu {

enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };

// Entries one menu may show, counted over all its levels as shown (an item shown twice counts
// twice), levels of submenus below a menu, and bytes of one text.
inline constexpr size_t kMaxEntries = 2000;
inline constexpr size_t kMaxDepth = 16;
inline constexpr size_t kMaxTextBytes = 2048;

// What a page's item is called natively: this prefix and the item's number. No id of the
// program's own menus starts so, and only the menu service maps one back to a page's item.
inline constexpr std::string_view kNativePrefix = "page-menu-item:";

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined": as pages name kinds.
std::string_view wire_name(Kind kind);
std::optional<Kind> kind_from_wire(std::string_view name);
// "menu", "submenu", "menu item", ... for messages.
std::string_view kind_name(Kind kind);
bool is_container(Kind kind);

// The text a page gave, repaired to UTF-8 and refused when too long.
Result<std::string> checked_text(std::string_view text);

class Node : public std::enable_shared_from_this<Node> {
 public:
  // A predefined item: one of the platform's, or a separator when `which` is empty.
  struct Predefined {
    std::optional<PredefinedMenuItem> which;
  };

  Node(Kind kind, PageId page, uint64_t number, std::string id);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Kind kind() const { return kind_; }
  PageId page() const { return page_; }
  uint64_t number() const { return number_; }
  const std::string& id() const { return id_; }
  std::string native_id() const;

  // Every setter shows the change to the watchers of this node and of every menu holding it.
  const std::string& text() const { return text_; }
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }
  void set_accelerator(std::optional<Accelerator> accelerator);
  const std::shared_ptr<const Icon>& icon() const { return icon_; }
  void set_icon(std::shared_ptr<const Icon> icon);
  const Predefined& predefined() const { return predefined_; }
  void set_predefined(Predefined predefined) { predefined_ = predefined; }
  // Messages for the page when the item is chosen; may be null.
  const std::shared_ptr<Channel>& handler() const { return handler_; }
  void set_handler(std::shared_ptr<Channel> handler) { handler_ = std::move(handler); }

  // Menus and submenus: their entries.
  const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
  // Puts `entries` at `position` (clamped to the end). Fails, changing nothing, when an entry is a
  // menu, when a submenu would hold itself, or when a menu would grow past the limits.
  Status insert(size_t position, const std::vector<std::shared_ptr<Node>>& entries);
  // Takes out the first occurrence of `entry`; false when it is not an entry here.
  bool remove(const std::shared_ptr<Node>& entry);
  // Takes out the entry at `position`, or null past the end.
  std::shared_ptr<Node> remove_at(size_t position);
  // The first entry with this page id, depth first, or null.
  std::shared_ptr<Node> find(std::string_view id) const;

  // Menus and submenus: the entries as the shell shows them.
  Menu snapshot() const;
  // Any kind: this node as one entry of a menu.
  MenuItem entry() const;

  // `changed` runs after every change of this menu or anything in it, with the new snapshot,
  // until the returned token is dropped.
  std::shared_ptr<void> watch(std::function<void(const Menu&)> changed);

  // The handle the page holds on this node, kept by the menu service.
  ResourceId handle = 0;
  std::weak_ptr<Resource> handle_object;

 private:
  struct Watcher {
    uint64_t id;
    std::function<void(const Menu&)> changed;
  };

  void changed();
  // This node and every menu holding it, at any level, each once.
  std::vector<std::shared_ptr<Node>> self_and_holders();
  void forget_parent(const Node* parent);

  Kind kind_;
  PageId page_;
  uint64_t number_;
  std::string id_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<Accelerator> accelerator_;
  std::shared_ptr<const Icon> icon_;
  Predefined predefined_;
  std::shared_ptr<Channel> handler_;
  std::vector<std::shared_ptr<Node>> children_;
  std::vector<std::weak_ptr<Node>> parents_;  // one per place this node is an entry
  std::vector<Watcher> watchers_;
  uint64_t next_watcher_ = 1;
};

// Makes nodes with numbers never used before in this process.
using NodeMaker = std::function<std::shared_ptr<Node>(Kind)>;

// The shell's default menu bar, which a page gets from create_default: the application submenu
// titled `product_name` (About, Hide, Hide Others, Show All, Quit) and an Edit submenu with the
// editing commands.
std::shared_ptr<Node> default_menu(std::string_view product_name, const NodeMaker& make);

}  // namespace shell::page_menu
