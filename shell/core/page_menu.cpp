/*
 * Implements the menu tree behind page menus: kind-name lookups, text checks, nodes that hold
 * their entries strongly and their parents weakly, edits that tell watchers, and the stock menu.
 * One node may sit under several parents, so an edit walks up through self_and_holders to reach
 * every ancestor. insert measures each root above the edit and rolls back if a limit is passed.
 * snapshot and entry turn a subtree into the display's Menu value. Nodes must be owned by a
 * shared_ptr, since they call shared_from_this and weak_from_this.
 */
#include "page_menu.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace shell::page_menu {
namespace {

struct KindNames {
  Kind kind;
  std::string_view wire;
  std::string_view name;
};

// Each kind's wire name and readable name; the lookups below scan this table in order.
constexpr KindNames kKinds[] = {
    {Kind::Menu, "Menu", "menu"},
    {Kind::Submenu, "Submenu", "submenu"},
    {Kind::Item, "MenuItem", "menu item"},
    {Kind::Check, "Check", "check menu item"},
    {Kind::Icon, "Icon", "icon menu item"},
    {Kind::Predefined, "Predefined", "predefined menu item"},
};

// Sizes of the trees above an edit, each subtree measured once however often it is shown, and
// every count capped just past its limit so a shared subtree cannot make the sum overflow.
class Measure {
 public:
  // Entries shown under `node`, at every level.
  size_t entries(const Node& node) {
    // Memoised by address, so a subtree shown under several parents is walked once per Measure.
    if (auto found = entries_.find(&node); found != entries_.end()) return found->second;
    size_t total = 0;
    for (const auto& child : node.children()) {
      // Each child counts itself, and a container adds everything under it: a menu with two items
      // and a submenu of three counts 1+1+(1+3)=6.
      total += 1 + (is_container(child->kind()) ? entries(*child) : 0);
      // Past the limit the exact sum no longer matters, so kMaxEntries+1 is stored and the walk
      // stops early.
      if (total > kMaxEntries) {
        total = kMaxEntries + 1;
        break;
      }
    }
    entries_.emplace(&node, total);
    return total;
  }

  // Levels of submenus under `node`.
  size_t levels(const Node& node) {
    if (auto found = levels_.find(&node); found != levels_.end()) return found->second;
    size_t deepest = 0;
    for (const auto& child : node.children()) {
      // A node whose entries hold no container has 0 levels, and a submenu inside a submenu gives
      // 2; recursion ends because insert refuses cycles.
      if (is_container(child->kind())) deepest = std::max(deepest, 1 + levels(*child));
      if (deepest > kMaxDepth) break;
    }
    levels_.emplace(&node, deepest);
    return deepest;
  }

 private:
  std::unordered_map<const Node*, size_t> entries_;
  std::unordered_map<const Node*, size_t> levels_;
};

}  // namespace

std::string_view wire_name(Kind kind) {
  for (const auto& names : kKinds) {
    if (names.kind == kind) return names.wire;
  }
  // Empty for a kind not in the table.
  return {};
}

// Exact, case-sensitive match on the wire name; anything else gives nullopt.
std::optional<Kind> kind_from_wire(std::string_view name) {
  for (const auto& names : kKinds) {
    if (names.wire == name) return names.kind;
  }
  return std::nullopt;
}

std::string_view kind_name(Kind kind) {
  for (const auto& names : kKinds) {
    if (names.kind == kind) return names.name;
  }
  return {};
}

bool is_container(Kind kind) { return kind == Kind::Menu || kind == Kind::Submenu; }

Result<std::string> checked_text(std::string_view text) {
  // Too-long text is refused outright, measured on the raw bytes before repair.
  if (text.size() > kMaxTextBytes) {
    return make_error("menu text is too long: at most " + std::to_string(kMaxTextBytes) + " bytes");
  }
  return repair_utf8(text);
}

Node::Node(Kind kind, PageId page, uint64_t number, std::string id)
    : kind_(kind), page_(page), number_(number), id_(std::move(id)) {
  // With no id given, the number doubles as the id, so number 7 gives id "7".
  if (id_.empty()) id_ = std::to_string(number_);
}

std::string Node::native_id() const { return std::string(kNativePrefix) + std::to_string(number_); }

// Every setter tells watchers, even when the value is unchanged.
void Node::set_text(std::string text) {
  text_ = std::move(text);
  changed();
}

void Node::set_enabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void Node::set_checked(bool checked) {
  checked_ = checked;
  changed();
}

void Node::set_accelerator(std::optional<Accelerator> accelerator) {
  accelerator_ = std::move(accelerator);
  changed();
}

void Node::set_icon(std::shared_ptr<const Icon> icon) {
  icon_ = std::move(icon);
  changed();
}

Status Node::insert(size_t position, const std::vector<std::shared_ptr<Node>>& entries) {
  if (!is_container(kind_))
    return make_error("a " + std::string(kind_name(kind_)) + " has no entries");
  // Taken before the entries go in; it holds this node and every live ancestor, which is what an
  // entry must not be.
  const std::vector<std::shared_ptr<Node>> holders = self_and_holders();
  // All entries are checked before anything changes, so a refusal here leaves the node as it was.
  for (const auto& entry : entries) {
    if (entry->kind_ == Kind::Menu) {
      return make_error("a menu cannot be an entry of another menu; use a submenu");
    }
    if (std::find(holders.begin(), holders.end(), entry) != holders.end()) {
      return make_error("a submenu cannot be an entry of itself");
    }
  }
  // A position past the end appends.
  position = std::min(position, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), entries.begin(),
                   entries.end());

  // Measured with the entries in place; taken out again when a menu above grows too big.
  Measure measure;
  std::optional<Error> refused;
  for (const auto& holder : holders) {
    // Only roots are measured, as the limits apply to a whole shown tree and each root's total
    // already includes this edit.
    const bool root = std::none_of(holder->parents_.begin(), holder->parents_.end(),
                                   [](const auto& parent) { return !parent.expired(); });
    if (!root) continue;
    if (measure.entries(*holder) > kMaxEntries) {
      refused = make_error("a menu may show at most " + std::to_string(kMaxEntries) + " entries");
    } else if (measure.levels(*holder) > kMaxDepth) {
      refused = make_error("menus may nest at most " + std::to_string(kMaxDepth) + " levels deep");
    }
    if (refused) break;
  }
  if (refused) {
    // The same range inserted above is erased; parents_ is not yet linked, so nothing else needs
    // undoing.
    const auto first = children_.begin() + static_cast<std::ptrdiff_t>(position);
    children_.erase(first, first + static_cast<std::ptrdiff_t>(entries.size()));
    return *refused;
  }
  // One parent link per insertion, so an entry placed twice under this node has two links and
  // remove drops one each time.
  for (const auto& entry : entries) entry->parents_.push_back(weak_from_this());
  changed();
  return {};
}

bool Node::remove(const std::shared_ptr<Node>& entry) {
  // Only a direct child is sought, and only its first occurrence goes.
  auto found = std::find(children_.begin(), children_.end(), entry);
  if (found == children_.end()) return false;
  children_.erase(found);
  entry->forget_parent(this);
  changed();
  return true;
}

std::shared_ptr<Node> Node::remove_at(size_t position) {
  // Out of range gives nullptr and tells no one.
  if (position >= children_.size()) return nullptr;
  std::shared_ptr<Node> entry = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  entry->forget_parent(this);
  changed();
  return entry;
}

// Depth-first, parents before their entries; this node's own id is not tested, and the first match
// wins.
std::shared_ptr<Node> Node::find(std::string_view id) const {
  for (const auto& child : children_) {
    if (child->id_ == id) return child;
    if (auto found = child->find(id)) return found;
  }
  return nullptr;
}

Menu Node::snapshot() const {
  Menu menu;
  menu.items.reserve(children_.size());
  // entry recurses into containers, so the result covers the whole subtree.
  for (const auto& child : children_) menu.items.push_back(child->entry());
  return menu;
}

MenuItem Node::entry() const {
  switch (kind_) {
    case Kind::Menu:
    case Kind::Submenu:
      // A menu and a submenu both show as a submenu item carrying their text and state.
      return MenuItem{.kind = MenuItem::Kind::Submenu,
                      .label = text_,
                      .enabled = enabled_,
                      .children = snapshot().items};
    case Kind::Predefined:
      // A predefined node with nothing chosen is a separator.
      if (!predefined_.which) return MenuItem{.kind = MenuItem::Kind::Separator};
      return MenuItem{.kind = MenuItem::Kind::Predefined,
                      .label = text_,
                      .accelerator = default_accelerator(*predefined_.which),
                      .predefined = *predefined_.which};
    case Kind::Item:
    case Kind::Check:
    case Kind::Icon:
      break;
  }
  // Only plain, check and icon items carry a native id, so only they can be reported as chosen.
  MenuItem item{.kind = MenuItem::Kind::Normal,
                .id = native_id(),
                .label = text_,
                .enabled = enabled_,
                .accelerator = accelerator_};
  if (kind_ == Kind::Check) item.checked = checked_;
  if (kind_ == Kind::Icon) item.icon = icon_;
  return item;
}

namespace {

// Drops the watcher when the token holder lets go of it.
class WatchToken {
 public:
  explicit WatchToken(std::function<void()> forget) : forget_(std::move(forget)) {}
  WatchToken(const WatchToken&) = delete;
  WatchToken& operator=(const WatchToken&) = delete;
  ~WatchToken() { forget_(); }

 private:
  std::function<void()> forget_;
};

}  // namespace

std::shared_ptr<void> Node::watch(std::function<void(const Menu&)> changed) {
  const uint64_t id = next_watcher_++;
  watchers_.push_back({id, std::move(changed)});
  // The token holds the node weakly, so dropping it after the node is gone does nothing; the
  // watcher is found again by id.
  return std::make_shared<WatchToken>([weak = weak_from_this(), id] {
    if (auto node = weak.lock()) {
      std::erase_if(node->watchers_, [id](const Watcher& w) { return w.id == id; });
    }
  });
}

void Node::changed() {
  // Each watched ancestor gets its own fresh snapshot, since its menu includes the changed entry.
  for (const auto& holder : self_and_holders()) {
    if (holder->watchers_.empty()) continue;
    const Menu menu = holder->snapshot();
    // A watcher may drop its own or another's token while being told.
    const std::vector<Watcher> watchers = holder->watchers_;
    for (const Watcher& watcher : watchers) {
      // Watchers dropped while earlier ones were told are skipped.
      const bool still = std::any_of(holder->watchers_.begin(), holder->watchers_.end(),
                                     [&](const Watcher& w) { return w.id == watcher.id; });
      if (still) watcher.changed(menu);
    }
  }
}

std::vector<std::shared_ptr<Node>> Node::self_and_holders() {
  // Breadth-first over parents starting from this node; the seen set keeps a node reached by two
  // paths from being listed twice.
  std::vector<std::shared_ptr<Node>> found{shared_from_this()};
  std::unordered_set<const Node*> seen{this};
  for (size_t i = 0; i < found.size(); ++i) {
    auto& parents = found[i]->parents_;
    // Expired parent links are pruned here as a side effect.
    std::erase_if(parents, [](const auto& parent) { return parent.expired(); });
    for (const auto& weak : parents) {
      auto parent = weak.lock();
      if (parent && seen.insert(parent.get()).second) found.push_back(std::move(parent));
    }
  }
  return found;
}

void Node::forget_parent(const Node* parent) {
  // Erases just the first link to that parent.
  auto found = std::find_if(parents_.begin(), parents_.end(),
                            [parent](const auto& weak) { return weak.lock().get() == parent; });
  if (found != parents_.end()) parents_.erase(found);
}

std::shared_ptr<Node> default_menu(std::string_view product_name, const NodeMaker& make) {
  const std::string name = repair_utf8(product_name);
  // No item chosen makes a separator with no text; chosen items without text take the default
  // label.
  auto predefined = [&](std::optional<PredefinedMenuItem> which, std::string text = {}) {
    auto node = make(Kind::Predefined);
    node->set_predefined({which});
    if (which) node->set_text(text.empty() ? default_label(*which) : std::move(text));
    return node;
  };
  auto submenu = [&](std::string title, const std::vector<std::shared_ptr<Node>>& entries) {
    auto node = make(Kind::Submenu);
    node->set_text(std::move(title));
    (void)node->insert(0, entries);  // well within the limits
    return node;
  };
  using P = PredefinedMenuItem;
  // The application submenu, titled with the repaired product name, followed by a standard Edit
  // submenu; both become entries of a new top-level menu.
  auto app = submenu(
      name, {predefined(P::About, "About " + name), predefined(std::nullopt),
             predefined(P::Hide, "Hide " + name), predefined(P::HideOthers), predefined(P::ShowAll),
             predefined(std::nullopt), predefined(P::Quit, "Quit " + name)});
  auto edit = submenu("Edit", {predefined(P::Undo), predefined(P::Redo), predefined(std::nullopt),
                               predefined(P::Cut), predefined(P::Copy), predefined(P::Paste),
                               predefined(P::SelectAll)});
  auto menu = make(Kind::Menu);
  (void)menu->insert(0, {app, edit});
  return menu;
}

}  // namespace shell::page_menu
