/*
 * Serves the "menu" commands that pages send. It builds trees of page_menu nodes, gives pages
 * numbered resource handles for them, edits and reads them, and shows them through MenuDisplay as
 * pop-ups, window menu bars or the application menu bar. handle_command filters by command name,
 * registers one menu listener with the app on first use, parses the body and hands a Call to
 * dispatch. dispatch routes the call to create, create_default, popup, the set_as_* methods,
 * edit_entries or read_or_change. Every node made is kept weakly in items_ under its number, so
 * menu_chosen can map a native menu id back to its node, flip a check item and send the node's id
 * to its channel.
 */
#include "menu_service.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "shell/call_json.h"

namespace shell {

using page_menu::Kind;
using page_menu::Node;
using json = nlohmann::json;

namespace {

// Only a lowercase first vowel is tested; for example "icon menu item" gets "an" and "menu" gets
// "a".
std::string with_article(std::string_view noun) {
  const bool vowel =
      !noun.empty() && std::string_view("aeiou").find(noun.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

// For a resource that is not a menu node, the message names the resource's own kind and the kind
// the call needed; for example it ends ", not a menu item".
std::string wrong_kind(ResourceId rid, std::string_view kind, std::string_view expected) {
  return "resource id " + std::to_string(rid) + " is " + with_article(kind) + ", not " +
         with_article(expected);
}

// JSON text of a value that may hold a page's strings; bad UTF-8 cannot reach the page.
std::string to_text(const json& value) {
  // The replace handler swaps invalid UTF-8 in page strings for replacement characters instead of
  // throwing during the dump.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a page gets a handle back: [handle, kind, id].
json handle_entry(ResourceId rid, const Node& node) {
  // The array answered here is one of the forms that Call::entry accepts back.
  return json::array({rid, page_menu::wire_name(node.kind()), node.id()});
}

// These lists are the node kinds each kind of command accepts as its "rid" target.
constexpr std::initializer_list<Kind> kContainers = {Kind::Menu, Kind::Submenu};
constexpr std::initializer_list<Kind> kEntries = {Kind::Submenu, Kind::Item, Kind::Check,
                                                  Kind::Icon, Kind::Predefined};
constexpr std::initializer_list<Kind> kPlainItems = {Kind::Item, Kind::Check, Kind::Icon};

// A predefined item as pages name it: "Copy", "Separator", or {"About": metadata}.
Result<std::optional<PredefinedMenuItem>> predefined_from(const json& value,
                                                          std::string_view command) {
  // "Separator" is not in this list; predefined_from answers it with an empty optional, which is
  // how a separator is stored on a Predefined node.
  static constexpr std::pair<std::string_view, PredefinedMenuItem> kNames[] = {
      {"About", PredefinedMenuItem::About},
      {"Hide", PredefinedMenuItem::Hide},
      {"HideOthers", PredefinedMenuItem::HideOthers},
      {"ShowAll", PredefinedMenuItem::ShowAll},
      {"Quit", PredefinedMenuItem::Quit},
      {"Undo", PredefinedMenuItem::Undo},
      {"Redo", PredefinedMenuItem::Redo},
      {"Cut", PredefinedMenuItem::Cut},
      {"Copy", PredefinedMenuItem::Copy},
      {"Paste", PredefinedMenuItem::Paste},
      {"SelectAll", PredefinedMenuItem::SelectAll},
  };
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    // In the object form only the key is used; its metadata value is ignored.
    name = value.begin().key();
  } else {
    return make_error(invalid_args(command, "item",
                                   "invalid type: " + describe_json_value(value) +
                                       ", expected the name of a predefined item"));
  }
  if (name == "Separator") return std::optional<PredefinedMenuItem>();
  for (const auto& [known, which] : kNames) {
    if (known == name) return std::optional<PredefinedMenuItem>(which);
  }
  return make_error(invalid_args(
      command, "item", "predefined item `" + repair_utf8(name) + "` is not available here"));
}

}  // namespace

// Per-call state used by dispatch and its handlers. `invocation` refers to the argument of
// handle_command, so a Call must not outlive that call.
struct MenuService::Call {
  App& app;
  const std::shared_ptr<Invocation>& invocation;
  std::string_view command;
  // The parsed body, moved in and owned by the Call.
  json body;
  bool bytes = false;
  // The channel inline items made by this call report to.
  std::shared_ptr<Channel> handler;

  PageId page() const { return invocation->page_id(); }
  void reject(std::string text) { invocation->reject(std::move(text)); }
  // Answers are dumped through to_text, so bad UTF-8 in page strings cannot break the JSON.
  void resolve(const json& value) { invocation->resolve(to_text(value)); }

  Result<json> required(std::string_view key, ArgKind kind) const {
    return required_arg(body, bytes, command, key, kind);
  }
  Result<std::optional<json>> optional(std::string_view key, ArgKind kind) const {
    return optional_arg(body, bytes, command, key, kind);
  }

  // The page's node behind a handle, of one of `kinds` (`expected` names them for the page).
  Result<std::shared_ptr<Node>> node(ResourceId rid, std::initializer_list<Kind> kinds,
                                     std::string_view expected) const {
    // The resource must be a PageMenuHandle or a PageMenuItemHandle whose node is of one of
    // `kinds`. Any other resource, or a node of another kind, is refused with a message naming the
    // resource's kind.
    auto found = app.resources().find(page(), rid);
    if (!found) return found.error();
    std::shared_ptr<Node> node;
    if (auto menu = std::dynamic_pointer_cast<PageMenuHandle>(found.value())) node = menu->node();
    if (auto item = std::dynamic_pointer_cast<PageMenuItemHandle>(found.value()))
      node = item->node();
    if (!node || std::find(kinds.begin(), kinds.end(), node->kind()) == kinds.end()) {
      return make_error(wrong_kind(rid, found.value()->kind(), expected));
    }
    return node;
  }

  // The node named by the call's "rid".
  Result<std::shared_ptr<Node>> target(std::initializer_list<Kind> kinds,
                                       std::string_view expected) const {
    auto rid = required("rid", ArgKind::Unsigned);
    if (!rid) return rid.error();
    return node(rid.value().get<ResourceId>(), kinds, expected);
  }

  // A handle as pages pass one: the number, or [number, kind] or [number, kind, id] as answered.
  Result<std::shared_ptr<Node>> entry(const json& value, std::string_view key) const {
    // Only the number is used. In the array forms the kind and id elements are not compared with
    // the node.
    if (value.is_number_unsigned()) return node(value.get<ResourceId>(), kEntries, "menu item");
    if (value.is_array() && (value.size() == 2 || value.size() == 3) &&
        value[0].is_number_unsigned()) {
      return node(value[0].get<ResourceId>(), kEntries, "menu item");
    }
    return make_error(invalid_args(
        command, key,
        "invalid type: " + describe_json_value(value) + ", expected a menu item handle"));
  }

  // The window a call names, else the caller's.
  Result<std::string> window() const {
    // The window is the one named in the call, else the caller's window, and it must exist as a
    // web view window.
    auto label = optional("window", ArgKind::String);
    if (!label) return label.error();
    std::string name =
        label.value() ? label.value()->get<std::string>() : invocation->window_label();
    if (!app.get_webview_window(name)) return make_error("window not found");
    return name;
  }
};

MenuService::MenuService(std::string product_name, MenuDisplay& display)
    : product_name_(std::move(product_name)), display_(display) {}

MenuService::~MenuService() = default;

bool MenuService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  static constexpr std::string_view kCommands[] = {"new",
                                                   "append",
                                                   "prepend",
                                                   "insert",
                                                   "remove",
                                                   "remove_at",
                                                   "items",
                                                   "get",
                                                   "text",
                                                   "set_text",
                                                   "is_enabled",
                                                   "set_enabled",
                                                   "is_checked",
                                                   "set_checked",
                                                   "set_accelerator",
                                                   "set_icon",
                                                   "popup",
                                                   "set_as_window_menu",
                                                   "set_as_app_menu",
                                                   "create_default",
                                                   "set_as_help_menu_for_nsapp",
                                                   "set_as_windows_menu_for_nsapp"};
  // Commands that are not listed return false before anything is parsed or registered.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return false;

  // The listener is registered once, on the first menu command. It holds a weak_ptr to alive_, so
  // once the service and its alive_ are destroyed the listener does nothing.
  if (!listening_) {
    listening_ = true;
    app.add_menu_listener(
        [this, alive = std::weak_ptr<bool>(alive_)](App&, const MenuEvent& event) {
          if (alive.lock()) menu_chosen(event);
        });
  }
  // These two commands are refused before the body is parsed, but after the listener is set up.
  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp") {
    call->reject(std::string(command) + " is only available on macOS");
    return true;
  }
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // The body moves into the Call; the flag records whether the call body arrived as raw bytes.
  Call request{app, call, command, std::move(body.value()),
               std::holds_alternative<BytesBody>(call->body())};
  dispatch(request);
  return true;
}

void MenuService::dispatch(Call& call) {
  const std::string_view command = call.command;
  // For the commands that build nodes, the call-wide "handler" is resolved first, so that inline
  // items without their own channel report to it. An unknown channel name rejects the call before
  // any node is made.
  if (command == "new" || command == "create_default" || command == "append" ||
      command == "prepend" || command == "insert") {
    auto handler = call.optional("handler", ArgKind::String);
    if (!handler) return call.reject(handler.error().message);
    if (handler.value()) {
      call.handler = call.invocation->channel(handler.value()->get<std::string>());
      if (!call.handler) return call.reject(invalid_args(command, "handler", "expected a channel"));
    }
  }
  if (command == "new") return create(call);
  if (command == "create_default") return create_default(call);
  if (command == "popup") return popup(call);
  if (command == "set_as_window_menu") return set_as_window_menu(call);
  if (command == "set_as_app_menu") return set_as_app_menu(call);
  if (command == "append" || command == "prepend" || command == "insert" || command == "remove" ||
      command == "remove_at" || command == "items" || command == "get") {
    return edit_entries(call);
  }
  // read_or_change receives the rest: text, set_text, is_enabled, set_enabled, is_checked,
  // set_checked, set_accelerator and set_icon.
  read_or_change(call);
}

// Each node gets the next number, and items_ holds it weakly under that number. When the map
// reaches prune_at_, expired entries are dropped and the next threshold becomes twice the live
// count, but at least 1024. For example, 1024 entries with 300 live keep the threshold at 1024,
// while 800 live raise it to 1600.
std::shared_ptr<Node> MenuService::make_node(Kind kind, PageId page, std::string id) {
  auto node = std::make_shared<Node>(kind, page, next_number_++, std::move(id));
  items_[node->number()] = node;
  if (items_.size() >= prune_at_) {
    std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
    prune_at_ = std::max<size_t>(1024, items_.size() * 2);
  }
  return node;
}

// A node keeps its old rid only while the page's table still maps that rid to the very handle
// object made for it; otherwise a new handle and rid replace both remembered values. So repeated
// answers about one node carry the same rid while its handle lives.
Result<ResourceId> MenuService::handle_for(App& app, const std::shared_ptr<Node>& node) {
  ResourceTable& table = app.resources();
  if (node->handle != 0) {
    auto held = table.find(node->page(), node->handle);
    if (held && held.value() == node->handle_object.lock()) return node->handle;
  }
  std::shared_ptr<Resource> handle;
  // Containers get PageMenuHandle and other nodes get PageMenuItemHandle, matching the two casts
  // in Call::node.
  if (page_menu::is_container(node->kind())) {
    handle = std::make_shared<PageMenuHandle>(node);
  } else {
    handle = std::make_shared<PageMenuItemHandle>(node);
  }
  auto rid = table.add(node->page(), handle);
  if (!rid) return rid.error();
  node->handle = rid.value();
  node->handle_object = handle;
  return rid;
}

Result<std::shared_ptr<Node>> MenuService::new_node(Call& call, const json& options, Kind kind,
                                                    size_t depth) {
  // `depth` counts nesting from the top-level node, which starts at 0, and each "items" level adds
  // one; past page_menu::kMaxDepth the call fails.
  if (depth > page_menu::kMaxDepth) {
    return make_error("menus may nest at most " + std::to_string(page_menu::kMaxDepth) +
                      " levels deep");
  }
  const std::string_view command = call.command;
  auto read = [&](std::string_view key, ArgKind arg_kind,
                  bool required) -> Result<std::optional<json>> {
    // Options are nested JSON objects, so they are read with the raw-bytes flag false.
    if (!required) return optional_arg(options, false, command, key, arg_kind);
    auto value = required_arg(options, false, command, key, arg_kind);
    if (!value) return value.error();
    return std::optional<json>(std::move(value.value()));
  };

  auto id = read("id", ArgKind::String, false);
  if (!id) return id.error();
  std::string id_text;
  if (id.value()) {
    // The id passes through page_menu::checked_text, and a failure there refuses the node.
    auto checked = page_menu::checked_text(id.value()->get<std::string>());
    if (!checked) return checked.error();
    id_text = std::move(checked.value());
  }
  // An item's own channel, else the one the call gave.
  auto handler = read("handler", ArgKind::String, false);
  if (!handler) return handler.error();
  // An item's own "handler" replaces the call-wide channel; an unknown name is an error.
  std::shared_ptr<Channel> channel = call.handler;
  if (handler.value()) {
    channel = call.invocation->channel(handler.value()->get<std::string>());
    if (!channel) return make_error(invalid_args(command, "handler", "expected a channel"));
  }
  auto node = make_node(kind, call.page(), std::move(id_text));
  node->set_handler(std::move(channel));

  if (kind != Kind::Menu) {
    // Predefined items keep the platform's text unless given one.
    auto text = read("text", ArgKind::String, kind != Kind::Predefined);
    if (!text) return text.error();
    if (kind == Kind::Predefined) {
      auto item = read("item", ArgKind::Any, true);
      if (!item) return item.error();
      auto which = predefined_from(*item.value(), command);
      if (!which) return which.error();
      // A named predefined item first takes its default label; text the options give is applied
      // after this and so replaces it. A separator sets no default text.
      node->set_predefined({which.value()});
      if (which.value()) node->set_text(default_label(*which.value()));
    }
    if (text.value()) {
      auto checked = page_menu::checked_text(text.value()->get<std::string>());
      if (!checked) return checked.error();
      node->set_text(std::move(checked.value()));
    }
    auto enabled = read("enabled", ArgKind::Boolean, false);
    if (!enabled) return enabled.error();
    if (enabled.value()) node->set_enabled(enabled.value()->get<bool>());
  }
  // Accelerators are read only for plain, check and icon items, and a parse error is reported
  // under the "accelerator" key.
  if (kind == Kind::Item || kind == Kind::Check || kind == Kind::Icon) {
    auto accelerator = read("accelerator", ArgKind::String, false);
    if (!accelerator) return accelerator.error();
    if (accelerator.value()) {
      auto parsed = parse_accelerator(accelerator.value()->get<std::string>());
      if (!parsed) return make_error(invalid_args(command, "accelerator", parsed.error().message));
      node->set_accelerator(std::move(parsed.value()));
    }
  }
  if (kind == Kind::Check) {
    auto checked = read("checked", ArgKind::Boolean, false);
    if (!checked) return checked.error();
    if (checked.value()) node->set_checked(checked.value()->get<bool>());
  }
  if (kind == Kind::Icon) {
    auto icon = read("icon", ArgKind::Unsigned, false);
    if (!icon) return icon.error();
    if (icon.value()) {
      auto image =
          call.app.resources().get<ImageResource>(call.page(), icon.value()->get<ResourceId>());
      if (!image) return image.error();
      if (!icon_is_whole(image.value()->icon))
        return make_error("the icon's pixels do not match its size");
      // This shared_ptr shares ownership of the whole ImageResource while pointing at its icon, so
      // the node keeps the pixels alive.
      node->set_icon(std::shared_ptr<const Icon>(image.value(), &image.value()->icon));
    }
  }
  // Children of a container are read at depth + 1 and placed from position 0, in the given order.
  if (page_menu::is_container(kind)) {
    auto items = read("items", ArgKind::Array, false);
    if (!items) return items.error();
    if (items.value()) {
      auto children = entries(call, *items.value(), depth + 1);
      if (!children) return children.error();
      if (Status inserted = node->insert(0, children.value()); !inserted) return inserted.error();
    }
  }
  return node;
}

Result<std::vector<std::shared_ptr<Node>>> MenuService::entries(Call& call, const json& items,
                                                                size_t depth) {
  // The entry count is checked before any child is read or built.
  if (items.size() > page_menu::kMaxEntries) {
    return make_error("a menu may show at most " + std::to_string(page_menu::kMaxEntries) +
                      " entries");
  }
  std::vector<std::shared_ptr<Node>> found;
  found.reserve(items.size());
  for (const json& item : items) {
    if (!item.is_object()) {
      // A non-object is an existing handle, which is reused as it is rather than copied.
      auto node = call.entry(item, "items");
      if (!node) return node.error();
      found.push_back(std::move(node.value()));
      continue;
    }
    // Options of a new item: the kind named, else the one its options imply.
    Kind kind = Kind::Item;
    if (auto named = item.find("kind"); named != item.end()) {
      auto known =
          named->is_string() ? page_menu::kind_from_wire(named->get<std::string>()) : std::nullopt;
      if (!known) {
        return make_error(
            invalid_args(call.command, "kind", "unknown menu kind " + describe_json_value(*named)));
      }
      kind = *known;
    } else if (item.contains("item")) {
      kind = Kind::Predefined;
    } else if (item.contains("items")) {
      kind = Kind::Submenu;
    } else if (item.contains("checked")) {
      kind = Kind::Check;
    } else if (item.contains("icon")) {
      kind = Kind::Icon;
    }
    auto node = new_node(call, item, kind, depth);
    if (!node) return node.error();
    found.push_back(std::move(node.value()));
  }
  return found;
}

// The answer is [rid, id] for the new top-level node; "options" defaults to an empty object.
void MenuService::create(Call& call) {
  auto kind_name = call.required("kind", ArgKind::String);
  if (!kind_name) return call.reject(kind_name.error().message);
  const auto kind = page_menu::kind_from_wire(kind_name.value().get<std::string>());
  if (!kind) {
    return call.reject(
        invalid_args(call.command, "kind",
                     "unknown menu kind " + describe_json_value(kind_name.value()) +
                         ", expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
  }
  auto options = call.optional("options", ArgKind::Object);
  if (!options) return call.reject(options.error().message);
  auto node = new_node(call, options.value().value_or(json::object()), *kind, 0);
  if (!node) return call.reject(node.error().message);
  auto rid = handle_for(call.app, node.value());
  if (!rid) return call.reject(rid.error().message);
  call.resolve(json::array({rid.value(), node.value()->id()}));
}

void MenuService::create_default(Call& call) {
  // Every node of the default tree gets an empty id and the call-wide handler, which may be null.
  auto menu = page_menu::default_menu(product_name_, [&](Kind kind) {
    auto node = make_node(kind, call.page(), {});
    node->set_handler(call.handler);
    return node;
  });
  auto rid = handle_for(call.app, menu);
  if (!rid) return call.reject(rid.error().message);
  call.resolve(json::array({rid.value(), menu->id()}));
}

void MenuService::edit_entries(Call& call) {
  const std::string_view command = call.command;
  auto container = call.target(kContainers, "menu");
  if (!container) return call.reject(container.error().message);
  Node& menu = *container.value();

  if (command == "append" || command == "prepend" || command == "insert") {
    // Append places the items at the end and prepend at 0. Insert clamps the position; for
    // example, position 10 in a menu of 3 inserts at 3.
    size_t position = command == "prepend" ? 0 : menu.children().size();
    if (command == "insert") {
      auto at = call.required("position", ArgKind::Unsigned);
      if (!at) return call.reject(at.error().message);
      position = static_cast<size_t>(
          std::min<uint64_t>(at.value().get<uint64_t>(), menu.children().size()));
    }
    auto items = call.required("items", ArgKind::Any);
    if (!items) return call.reject(items.error().message);
    // One handle or one set of options stands for a list of one.
    const json& given = items.value();
    // [5,"MenuItem"] or [5,"MenuItem","x"] counts as one handle rather than a list of two or three
    // entries. Any other array is a list, and a lone number or object is wrapped into a list of
    // one.
    const bool one_handle = given.is_array() && (given.size() == 2 || given.size() == 3) &&
                            given[0].is_number() && given[1].is_string();
    const json list = given.is_array() && !one_handle ? given : json::array({given});
    // Added entries are read at depth 1, as children of the target menu.
    auto added = entries(call, list, 1);
    if (!added) return call.reject(added.error().message);
    if (Status inserted = menu.insert(position, added.value()); !inserted) {
      return call.reject(inserted.error().message);
    }
    return call.resolve(nullptr);
  }
  if (command == "remove") {
    auto item = call.required("item", ArgKind::Any);
    if (!item) return call.reject(item.error().message);
    auto entry = call.entry(item.value(), "item");
    if (!entry) return call.reject(entry.error().message);
    // The item must be in this menu; otherwise the call is rejected.
    if (!menu.remove(entry.value())) return call.reject("the item is not in this menu");
    return call.resolve(nullptr);
  }
  if (command == "remove_at") {
    auto at = call.required("position", ArgKind::Unsigned);
    if (!at) return call.reject(at.error().message);
    const uint64_t position = at.value().get<uint64_t>();
    // A position past the end resolves null rather than failing.
    std::shared_ptr<Node> removed =
        position < menu.children().size() ? menu.remove_at(position) : nullptr;
    if (!removed) return call.resolve(nullptr);
    // The removed node still gets a handle, so the page can insert it again elsewhere.
    auto rid = handle_for(call.app, removed);
    if (!rid) return call.reject(rid.error().message);
    return call.resolve(handle_entry(rid.value(), *removed));
  }
  if (command == "items") {
    json list = json::array();
    for (const auto& child : menu.children()) {
      auto rid = handle_for(call.app, child);
      if (!rid) return call.reject(rid.error().message);
      list.push_back(handle_entry(rid.value(), *child));
    }
    return call.resolve(list);
  }
  // This is "get": the item is looked up by id, and an id that is not found resolves null.
  auto id = call.required("id", ArgKind::String);
  if (!id) return call.reject(id.error().message);
  auto found = menu.find(id.value().get<std::string>());
  if (!found) return call.resolve(nullptr);
  auto rid = handle_for(call.app, found);
  if (!rid) return call.reject(rid.error().message);
  call.resolve(handle_entry(rid.value(), *found));
}

void MenuService::read_or_change(Call& call) {
  const std::string_view command = call.command;
  if (command == "text" || command == "set_text") {
    auto node = call.target(kEntries, "menu item");
    if (!node) return call.reject(node.error().message);
    if (command == "text") return call.resolve(node.value()->text());
    auto text = call.required("text", ArgKind::String);
    if (!text) return call.reject(text.error().message);
    // A Predefined node without a `which` is a separator, and a separator takes no text.
    if (node.value()->kind() == Kind::Predefined && !node.value()->predefined().which) {
      return call.reject("a separator has no text");
    }
    auto checked = page_menu::checked_text(text.value().get<std::string>());
    if (!checked) return call.reject(checked.error().message);
    node.value()->set_text(std::move(checked.value()));
    return call.resolve(nullptr);
  }
  if (command == "is_enabled" || command == "set_enabled") {
    auto node = call.target(kEntries, "menu item");
    if (!node) return call.reject(node.error().message);
    if (command == "is_enabled") return call.resolve(node.value()->enabled());
    auto enabled = call.required("enabled", ArgKind::Boolean);
    if (!enabled) return call.reject(enabled.error().message);
    node.value()->set_enabled(enabled.value().get<bool>());
    return call.resolve(nullptr);
  }
  if (command == "is_checked" || command == "set_checked") {
    // Only check items have a checked state to read or change.
    auto node = call.target({Kind::Check}, "check menu item");
    if (!node) return call.reject(node.error().message);
    if (command == "is_checked") return call.resolve(node.value()->checked());
    auto checked = call.required("checked", ArgKind::Boolean);
    if (!checked) return call.reject(checked.error().message);
    node.value()->set_checked(checked.value().get<bool>());
    return call.resolve(nullptr);
  }
  if (command == "set_accelerator") {
    auto node = call.target(kPlainItems, "menu item");
    if (!node) return call.reject(node.error().message);
    // Leaving out "accelerator" clears the item's accelerator.
    auto text = call.optional("accelerator", ArgKind::String);
    if (!text) return call.reject(text.error().message);
    std::optional<Accelerator> accelerator;
    if (text.value()) {
      auto parsed = parse_accelerator(text.value()->get<std::string>());
      if (!parsed) return call.reject(invalid_args(command, "accelerator", parsed.error().message));
      accelerator = std::move(parsed.value());
    }
    node.value()->set_accelerator(std::move(accelerator));
    return call.resolve(nullptr);
  }
  // set_icon
  auto node = call.target({Kind::Icon}, "icon menu item");
  if (!node) return call.reject(node.error().message);
  auto rid = call.optional("icon", ArgKind::Unsigned);
  if (!rid) return call.reject(rid.error().message);
  std::shared_ptr<const Icon> icon;
  if (rid.value()) {
    auto image =
        call.app.resources().get<ImageResource>(call.page(), rid.value()->get<ResourceId>());
    if (!image) return call.reject(image.error().message);
    if (!icon_is_whole(image.value()->icon))
      return call.reject("the icon's pixels do not match its size");
    icon = std::shared_ptr<const Icon>(image.value(), &image.value()->icon);
  }
  node.value()->set_icon(std::move(icon));
  call.resolve(nullptr);
}

void MenuService::popup(Call& call) {
  auto node = call.target(kContainers, "menu");
  if (!node) return call.reject(node.error().message);
  auto window = call.window();
  if (!window) return call.reject(window.error().message);
  auto at = call.optional("at", ArgKind::Object);
  if (!at) return call.reject(at.error().message);
  std::optional<MenuDisplay::Position> position;
  if (at.value()) {
    const json& point = *at.value();
    auto x = required_arg(point, false, call.command, "x", ArgKind::Number);
    if (!x) return call.reject(x.error().message);
    auto y = required_arg(point, false, call.command, "y", ArgKind::Number);
    if (!y) return call.reject(y.error().message);
    auto type = optional_arg(point, false, call.command, "type", ArgKind::String);
    if (!type) return call.reject(type.error().message);
    // Without a "type" the point is taken as logical; any unit other than Logical or Physical is
    // refused.
    const std::string unit = type.value() ? type.value()->get<std::string>() : "Logical";
    if (unit != "Logical" && unit != "Physical") {
      return call.reject(invalid_args(call.command, "type",
                                      "unknown position type " + describe_json_value(json(unit)) +
                                          ", expected Logical or Physical"));
    }
    position =
        MenuDisplay::Position{x.value().get<double>(), y.value().get<double>(), unit == "Physical"};
  }
  auto shown = display_.popup(window.value(), node.value()->snapshot(), position);
  if (!shown) return call.reject(shown.error().message);
  // One pop-up per page: a new one takes the place of the last.
  popups_[call.page()] = std::move(shown.value());
  call.resolve(nullptr);
}

void MenuService::set_as_window_menu(Call& call) {
  auto node = call.target({Kind::Menu}, "menu");
  if (!node) return call.reject(node.error().message);
  auto window = call.window();
  if (!window) return call.reject(window.error().message);
  const std::string label = window.value();
  // The menu is shown once here; the watch then re-applies each later change to the same window,
  // and errors from those updates are ignored.
  if (Status set = display_.set_window_menu(label, node.value()->snapshot()); !set) {
    return call.reject(set.error().message);
  }
  auto watch = node.value()->watch(
      [this, label](const Menu& menu) { (void)display_.set_window_menu(label, menu); });
  // At most one menu bar is kept per window label, so a new one replaces the old entry along with
  // its watch.
  window_menus_[label] = Shown{call.page(), node.value(), std::move(watch)};
  call.resolve(nullptr);
}

void MenuService::set_as_app_menu(Call& call) {
  auto node = call.target({Kind::Menu}, "menu");
  if (!node) return call.reject(node.error().message);
  // Only one application menu is kept; a new one replaces app_menu_ and its watch.
  if (Status set = display_.set_app_menu(node.value()->snapshot()); !set)
    return call.reject(set.error().message);
  auto watch = node.value()->watch([this](const Menu& menu) { (void)display_.set_app_menu(menu); });
  app_menu_ = Shown{call.page(), node.value(), std::move(watch)};
  call.resolve(nullptr);
}

// Drops the closing page's pop-up, returns each window it set a menu bar on to the application's
// bar, and gives the application menu bar back to the program if the page had set it. Expired
// nodes are then pruned from items_.
void MenuService::page_closed(App& /*app*/, PageId page) {
  popups_.erase(page);
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    if (it->second.page != page) {
      ++it;
      continue;
    }
    // The label is copied out before erase invalidates the iterator.
    const std::string label = it->first;
    it = window_menus_.erase(it);
    (void)display_.set_window_menu(label, std::nullopt);
  }
  if (app_menu_ && app_menu_->page == page) {
    app_menu_.reset();
    (void)display_.set_app_menu(std::nullopt);
  }
  std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
}

// Only ids made of kNativePrefix followed by decimal digits alone are handled; for example the
// prefix then "42" finds node 42, while the prefix then "42x" is ignored, as are ids from other
// menus.
void MenuService::menu_chosen(const MenuEvent& event) {
  std::string_view id = event.id;
  if (!id.starts_with(page_menu::kNativePrefix)) return;
  id.remove_prefix(page_menu::kNativePrefix.size());
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
  if (error != std::errc() || end != id.data() + id.size()) return;
  auto found = items_.find(number);
  if (found == items_.end()) return;
  std::shared_ptr<Node> node = found->second.lock();
  // A choice from a menu shown before the item was disabled is not the user's current choice.
  if (!node || !node->enabled()) return;
  // A check item flips its own state before its id is sent to the page.
  if (node->kind() == Kind::Check) node->set_checked(!node->checked());
  // The page receives the node's id as JSON string text on the node's channel, and a node without
  // a channel sends nothing.
  if (node->handler()) node->handler()->send(to_text(json(node->id())));
}

}  // namespace shell
