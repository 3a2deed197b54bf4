/*
 * Answers the pages' tray commands. handle_command parses each call's body, runs one handler from
 * a fixed table, and resolves or rejects the call with that handler's JSON text. The items
 * themselves live in the application. A shared TrayBook keeps, for each id, a weak pointer to the
 * item, the page that made it, and the watch through which the item's menu follows a page's menu
 * resource. Pages reach items through TrayResource handles: an owning handle removes its item when
 * closed, and page_closed removes every item the page made and stops following its menus. Because
 * an id can be reused, each step first checks that the kept weak pointer still names the
 * application's current item of that id.
 */
#include "tray_service.h"

#include <map>
#include <optional>
#include <vector>

#include "shell/call_json.h"
#include "shell/page_resources.h"

namespace shell {

// What the service keeps for each tray item a page made or changed, by the item's id.
struct TrayRecord {
  // Compared with the application's current item of this id to tell whether the record still
  // describes that item.
  std::weak_ptr<Tray> tray;
  PageId owner = 0;  // the page that made it; 0 for the program's own items
  // Keeps the menu resource's watch alive; resetting it stops later menu changes from reaching the
  // item.
  std::shared_ptr<void> menu_watch;
  PageId menu_page = 0;  // whose menu the watch follows
  // Only stored, by set_temp_dir_path.
  std::string temp_dir;
};

// Handles hold it weakly, so a handle closed after the service has gone finds no book and removes
// nothing.
struct TrayBook {
  std::map<std::string, TrayRecord, std::less<>> records;
  // Counter behind generated ids such as "tray-1", "tray-2". It only increases, so a generated
  // number is never handed out twice while the book exists.
  uint64_t next_generated = 1;
};

namespace {

bool same(const std::weak_ptr<Tray>& a, const std::weak_ptr<Tray>& b) {
  // True when both weak pointers share one control block, or both are empty. This still identifies
  // the same item after it has expired, where lock() could no longer be compared.
  return !a.owner_before(b) && !b.owner_before(a);
}

// The item, while it is still the application's item of that id.
std::shared_ptr<Tray> live(App& app, std::string_view id, const std::weak_ptr<Tray>& weak) {
  auto tray = weak.lock();
  // An item that still exists no longer counts once the application maps the id to a different
  // object, for example after removal and a new item with the same id.
  if (!tray || app.tray_by_id(id) != tray) return nullptr;
  return tray;
}

// Takes an item off the panel and forgets what was kept for it.
void remove_item(App& app, TrayBook& book, const std::string& id, const std::weak_ptr<Tray>& weak) {
  // Only the item this weak pointer names is taken off the panel, and the record is erased only if
  // it still describes that item, so a newer item that reuses the id keeps its record.
  if (live(app, id, weak)) (void)app.remove_tray(id);
  auto record = book.records.find(id);
  if (record != book.records.end() && same(record->second.tray, weak)) book.records.erase(record);
}

// A page's handle on a tray item: the one that made it (closing it removes the item) or one that
// only refers to it (from get_by_id).
class TrayResource final : public Resource {
 public:
  static constexpr std::string_view kKind = "tray icon";

  TrayResource(App& app, std::string id, std::weak_ptr<Tray> tray, std::weak_ptr<TrayBook> book,
               bool owner)
      : app_(app),
        id_(std::move(id)),
        tray_(std::move(tray)),
        book_(std::move(book)),
        owner_(owner) {}

  ~TrayResource() override {
    // An item already gone (removed by id, or with the application) leaves nothing to do.
    if (!owner_ || tray_.expired()) return;
    // Handles made by get_by_id are not owners and return above without touching the item.
    if (auto book = book_.lock()) remove_item(app_, *book, id_, tray_);
  }

  std::string_view kind() const override { return kKind; }
  const std::string& id() const { return id_; }
  const std::weak_ptr<Tray>& weak() const { return tray_; }
  // Null once the item is gone or its id names another item, so a handle never acts on a newcomer
  // that took its old id.
  std::shared_ptr<Tray> tray() const { return live(app_, id_, tray_); }

 private:
  App& app_;
  std::string id_;
  std::weak_ptr<Tray> tray_;
  std::weak_ptr<TrayBook> book_;
  bool owner_;
};

// Bundles one command's inputs for the handlers. It holds references, so it lives only for the
// handle_command call that builds it.
struct Call {
  App& app;
  Invocation& invocation;
  const std::shared_ptr<TrayBook>& book;
  std::string_view command;
  const nlohmann::json& body;
  // Whether the body arrived as bytes; every argument reader is given it along with the command
  // name.
  bool bytes;

  PageId page() const { return invocation.page_id(); }
};

Result<std::optional<std::string>> optional_string(const Call& call, const nlohmann::json& from,
                                                   std::string_view key) {
  // Three outcomes: the reader's error, an empty optional when optional_arg yields no value, or
  // the string.
  auto value = optional_arg(from, call.bytes, call.command, key, ArgKind::String);
  if (!value) return value.error();
  if (!value.value()) return std::optional<std::string>();
  return std::optional<std::string>(value.value()->get<std::string>());
}

Result<std::optional<bool>> optional_bool(const Call& call, const nlohmann::json& from,
                                          std::string_view key) {
  auto value = optional_arg(from, call.bytes, call.command, key, ArgKind::Boolean);
  if (!value) return value.error();
  if (!value.value()) return std::optional<bool>();
  return std::optional<bool>(value.value()->get<bool>());
}

Result<bool> required_bool(const Call& call, std::string_view key) {
  // Unlike the optional readers, this reads only from the call's body, and a missing key is
  // reported by required_arg.
  auto value = required_arg(call.body, call.bytes, call.command, key, ArgKind::Boolean);
  if (!value) return value.error();
  return value.value().get<bool>();
}

// An image handle of the calling page, or none for an absent or null key.
Result<std::optional<Icon>> optional_icon(const Call& call, const nlohmann::json& from) {
  auto rid = optional_arg(from, call.bytes, call.command, "icon", ArgKind::Unsigned);
  if (!rid) return rid.error();
  if (!rid.value()) return std::optional<Icon>();
  // The resource id is looked up under the calling page, and only the image's icon is kept.
  auto image = call.app.resources().get<ImageResource>(call.page(), rid.value()->get<ResourceId>());
  if (!image) return image.error();
  return std::optional<Icon>(image.value()->icon);
}

Result<std::shared_ptr<MenuResource>> optional_menu(const Call& call, const nlohmann::json& from) {
  auto rid = optional_arg(from, call.bytes, call.command, "menu", ArgKind::Unsigned);
  if (!rid) return rid.error();
  // A null pointer without an error means no menu was given. set_menu treats that as clearing the
  // menu, and new_tray as having none.
  if (!rid.value()) return std::shared_ptr<MenuResource>();
  return call.app.resources().get<MenuResource>(call.page(), rid.value()->get<ResourceId>());
}

// The calling page's tray handle named by `rid`, with its item if the item is still there.
Result<std::pair<std::shared_ptr<TrayResource>, std::shared_ptr<Tray>>> item_arg(const Call& call) {
  auto rid = required_arg(call.body, call.bytes, call.command, "rid", ArgKind::Unsigned);
  if (!rid) return rid.error();
  auto handle = call.app.resources().get<TrayResource>(call.page(), rid.value().get<ResourceId>());
  if (!handle) return handle.error();
  auto tray = handle.value()->tray();
  // A handle can outlive its item; the page then gets this error instead of an action on nothing.
  if (!tray) return make_error("the tray icon `" + handle.value()->id() + "` has been removed");
  return std::make_pair(handle.value(), tray);
}

// The record of a live item, made for an item the service has not kept anything for yet (the
// program's own), and renewed when the id now names another item.
TrayRecord& record_of(TrayBook& book, const std::string& id, const std::weak_ptr<Tray>& tray) {
  // operator[] creates an empty record for an unknown id. An empty weak pointer never matches a
  // live item, so that record, like one left by a different item, is replaced with this item,
  // owner 0 and no watch.
  TrayRecord& record = book.records[id];
  if (!same(record.tray, tray)) record = TrayRecord{tray};
  return record;
}

// Shows the menu's snapshot and every later one, until the item gets another menu or the page
// whose menu it is goes away.
Status show_menu(TrayRecord& record, const std::shared_ptr<Tray>& tray,
                 const std::shared_ptr<MenuResource>& menu, PageId page) {
  // Dropping the old watch first keeps the previous menu from overwriting the new one.
  record.menu_watch.reset();
  record.menu_page = page;
  // No menu clears the item's menu and leaves no watch behind.
  if (!menu) return tray->set_menu(Menu{});
  if (Status shown = tray->set_menu(menu->snapshot()); !shown) return shown;
  // The callback holds the item weakly, so a watch that outlives its item does nothing. Errors
  // from later updates are dropped.
  record.menu_watch = menu->watch([weak = std::weak_ptr<Tray>(tray)](const Menu& changed) {
    if (auto item = weak.lock()) (void)item->set_menu(changed);
  });
  return {};
}

Result<std::string> new_tray(const Call& call) {
  auto options_arg = optional_arg(call.body, call.bytes, call.command, "options", ArgKind::Object);
  if (!options_arg) return options_arg.error();
  // A missing options object reads as {}, so every option may be left out.
  const nlohmann::json options = options_arg.value().value_or(nlohmann::json::object());

  auto id_arg = optional_string(call, options, "id");
  if (!id_arg) return id_arg.error();
  std::string id;
  if (id_arg.value()) {
    id = *id_arg.value();
    if (id.empty())
      return make_error(invalid_args(call.command, "id", "a tray icon id cannot be empty"));
    // An explicit id already used by any item, the program's or a page's, is refused rather than
    // replaced.
    if (call.app.tray_by_id(id))
      return make_error("a tray icon with id `" + id + "` already exists");
  }
  // Each item has a bus connection of its own: a runaway page must not use up the descriptors.
  size_t made = 0;
  // Counts records made by pages (owner not 0) whose items still exist. With 32 such items alive,
  // the next new call fails here before anything is created.
  for (const auto& [made_id, record] : call.book->records)
    made += record.owner != 0 && !record.tray.expired();
  if (made >= kMaxPageTrayIcons) {
    return make_error("too many tray icons: pages may have " + std::to_string(kMaxPageTrayIcons) +
                      " at once");
  }
  if (!id_arg.value()) {
    do {
      // Generated ids skip any id already in use in the application. If the program already has
      // "tray-1", for example, the loop goes on to "tray-2".
      id = "tray-" + std::to_string(call.book->next_generated++);
    } while (call.app.tray_by_id(id));
  }

  TraySettings settings{.id = id};
  // Icon and menu handles are resolved before creation, so a bad handle fails without leaving an
  // item.
  auto icon = optional_icon(call, options);
  if (!icon) return icon.error();
  if (icon.value()) settings.icon = std::move(*icon.value());
  auto menu = optional_menu(call, options);
  if (!menu) return menu.error();
  // The item starts with the menu's current snapshot; following later changes is set up after
  // creation by show_menu.
  if (menu.value()) settings.menu = menu.value()->snapshot();
  // Loops over pairs of key and member pointer; an absent key leaves the setting's default.
  for (auto [key, target] : {std::pair{"title", &settings.title}, {"tooltip", &settings.tooltip}}) {
    auto text = optional_string(call, options, key);
    if (!text) return text.error();
    if (text.value()) *target = std::move(*text.value());
  }
  for (auto [key, target] : {std::pair{"iconAsTemplate", &settings.icon_is_template},
                             {"menuOnLeftClick", &settings.show_menu_on_left_click}}) {
    auto flag = optional_bool(call, options, key);
    if (!flag) return flag.error();
    if (flag.value()) *target = *flag.value();
  }

  auto handler = optional_string(call, call.body, "handler");
  if (!handler) return handler.error();
  if (handler.value()) {
    // The handler text must name a channel of this invocation, otherwise the call fails as
    // invalid.
    auto channel = call.invocation.channel(*handler.value());
    if (!channel) return make_error(invalid_args(call.command, "handler", "expected a channel"));
    // Only the page that passed the handler hears the item's icon events.
    settings.on_icon_event = [channel, id](App&, const TrayIconEvent& event) {
      channel->send(tray_event_json(id, event));
    };
  }

  auto created = call.app.create_tray(std::move(settings));
  if (!created) return created.error();
  const std::weak_ptr<Tray> weak = created.value();
  TrayRecord& record = call.book->records[id];
  // Replaces any record left for this id by an earlier item. The owner is the calling page, so the
  // item counts against the limit and goes when the page closes.
  record = TrayRecord{weak, call.page()};
  if (menu.value()) {
    // If following the menu fails, the new item is taken down again, so the failed call leaves no
    // item and no record behind.
    if (Status shown = show_menu(record, created.value(), menu.value(), call.page()); !shown) {
      remove_item(call.app, *call.book, id, weak);
      return shown.error();
    }
  }
  // The owning handle is the page's only way to reach the item. If the handle cannot be added, the
  // item is removed as well.
  auto rid = call.app.resources().add(
      call.page(), std::make_shared<TrayResource>(call.app, id, weak, call.book, true));
  if (!rid) {
    remove_item(call.app, *call.book, id, weak);
    return rid.error();
  }
  // Answers, for example, {"id":"tray-3","rid":5} (nlohmann's default object orders its keys).
  return nlohmann::json{{"rid", rid.value()}, {"id", id}}.dump();
}

Result<std::string> get_by_id(const Call& call) {
  // Any existing item can be looked up, the program's included. The handle made is not an owner,
  // so closing it never removes the item. An unknown id answers null rather than an error.
  auto id = required_arg(call.body, call.bytes, call.command, "id", ArgKind::String);
  if (!id) return id.error();
  const std::string name = id.value().get<std::string>();
  auto tray = call.app.tray_by_id(name);
  if (!tray) return std::string("null");
  auto rid = call.app.resources().add(
      call.page(), std::make_shared<TrayResource>(call.app, name, tray, call.book, false));
  if (!rid) return rid.error();
  return std::to_string(rid.value());
}

Result<std::string> remove_by_id(const Call& call) {
  auto id = required_arg(call.body, call.bytes, call.command, "id", ArgKind::String);
  if (!id) return id.error();
  const std::string name = id.value().get<std::string>();
  auto tray = call.app.tray_by_id(name);
  if (!tray) return std::string("null");
  auto record = call.book->records.find(name);
  // The program's own items (the application's tray) are its lifeline to hidden windows.
  if (record == call.book->records.end() || record->second.owner == 0 ||
      !same(record->second.tray, tray)) {
    return make_error("the tray icon `" + name + "` was not made by a page and cannot be removed");
  }
  remove_item(call.app, *call.book, name, tray);
  return std::string("null");
}

Result<std::string> done(Status status) {
  // Turns a Status into the "null" answer that the setters give on success.
  if (!status) return status.error();
  return std::string("null");
}

Result<std::string> set_icon(const Call& call) {
  auto item = item_arg(call);
  if (!item) return item.error();
  auto icon = optional_icon(call, call.body);
  if (!icon) return icon.error();
  // An absent or null icon key sets an empty Icon, which clears the icon.
  return done(item.value().second->set_icon(icon.value().value_or(Icon{})));
}

Result<std::string> set_menu(const Call& call) {
  auto item = item_arg(call);
  if (!item) return item.error();
  auto menu = optional_menu(call, call.body);
  if (!menu) return menu.error();
  auto& [handle, tray] = item.value();
  // record_of gives the program's items a record too, so their menu can follow a page's menu and
  // page_closed can later stop that.
  return done(show_menu(record_of(*call.book, handle->id(), handle->weak()), tray, menu.value(),
                        call.page()));
}

Result<std::string> set_text(const Call& call, std::string_view key,
                             Status (Tray::*setter)(std::string)) {
  auto item = item_arg(call);
  if (!item) return item.error();
  auto text = optional_string(call, call.body, key);
  if (!text) return text.error();
  return done((*item.value().second.*setter)(text.value().value_or("")));
}

Result<std::string> set_flag(const Call& call, std::string_view key, Status (Tray::*setter)(bool)) {
  auto item = item_arg(call);
  if (!item) return item.error();
  // Unlike the texts, the flag must be present.
  auto flag = required_bool(call, key);
  if (!flag) return flag.error();
  return done((*item.value().second.*setter)(flag.value()));
}

// Kept, not used: icons travel to the panel as pixels over the bus, never through files.
Result<std::string> set_temp_dir_path(const Call& call) {
  auto item = item_arg(call);
  if (!item) return item.error();
  auto path = optional_string(call, call.body, "path");
  if (!path) return path.error();
  const std::string folder = path.value().value_or("");
  // Accepts an empty path, or an absolute one of at most 4096 characters without NUL bytes. For
  // example, "tmp/x" is refused because it does not start with '/'.
  if (!folder.empty() &&
      (folder.front() != '/' || folder.find('\0') != std::string::npos || folder.size() > 4096)) {
    return make_error(invalid_args(call.command, "path", "expected an absolute path"));
  }
  auto& [handle, tray] = item.value();
  record_of(*call.book, handle->id(), handle->weak()).temp_dir = folder;
  return std::string("null");
}

using Handler = std::function<Result<std::string>(const Call&)>;

const std::map<std::string_view, Handler>& commands() {
  // Built once, on first use. Its keys are compared with the command part that handle_command
  // splits off the key.
  static const std::map<std::string_view, Handler> table = {
      {"new", new_tray},
      {"get_by_id", get_by_id},
      {"remove_by_id", remove_by_id},
      {"set_icon", set_icon},
      {"set_menu", set_menu},
      {"set_title", [](const Call& c) { return set_text(c, "title", &Tray::set_title); }},
      {"set_tooltip", [](const Call& c) { return set_text(c, "tooltip", &Tray::set_tooltip); }},
      {"set_visible", [](const Call& c) { return set_flag(c, "visible", &Tray::set_visible); }},
      {"set_icon_as_template",
       [](const Call& c) { return set_flag(c, "asTemplate", &Tray::set_icon_as_template); }},
      {"set_show_menu_on_left_click",
       [](const Call& c) { return set_flag(c, "onLeft", &Tray::set_show_menu_on_left_click); }},
      {"set_temp_dir_path", set_temp_dir_path},
  };
  return table;
}

std::string_view kind_name(TrayIconEvent::Kind kind) {
  switch (kind) {
    case TrayIconEvent::Kind::Click:
      return "Click";
    case TrayIconEvent::Kind::DoubleClick:
      return "DoubleClick";
    case TrayIconEvent::Kind::Enter:
      return "Enter";
    case TrayIconEvent::Kind::Move:
      return "Move";
    case TrayIconEvent::Kind::Leave:
      return "Leave";
  }
  // The fallbacks after each switch cover values outside the named enumerators.
  return "Click";
}

std::string_view button_name(TrayIconEvent::Button button) {
  switch (button) {
    case TrayIconEvent::Button::Left:
      return "Left";
    case TrayIconEvent::Button::Right:
      return "Right";
    case TrayIconEvent::Button::Middle:
      return "Middle";
  }
  return "Left";
}

}  // namespace

std::string tray_event_json(std::string_view tray_id, const TrayIconEvent& event) {
  // The id passes through repair_utf8 before going into JSON. Only the two click kinds carry
  // button fields.
  nlohmann::json message{{"type", kind_name(event.kind)}, {"id", repair_utf8(tray_id)}};
  if (event.kind == TrayIconEvent::Kind::Click || event.kind == TrayIconEvent::Kind::DoubleClick) {
    message["button"] = button_name(event.button);
    message["buttonState"] = event.button_state == TrayIconEvent::ButtonState::Up ? "Up" : "Down";
  }
  return message.dump();
}

TrayService::TrayService() : book_(std::make_shared<TrayBook>()) {}
TrayService::~TrayService() = default;

bool TrayService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  // Returns false and leaves the call alone when the key cannot be split or names no command here.
  // Once a command is found it returns true, and the call has then been resolved or rejected.
  if (!split_command_key(call->command(), service, command)) return false;
  const auto found = commands().find(command);
  if (found == commands().end()) return false;
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // Passed on so the argument readers can tell a byte body from a JSON one.
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  auto answer = found->second(Call{app, *call, book_, command, body.value(), bytes});
  if (answer) {
    call->resolve(std::move(answer.value()));
  } else {
    call->reject(answer.error().message);
  }
  return true;
}

// The ids are collected first and removed after the loop, because remove_item erases from the map
// being walked.
void TrayService::page_closed(App& app, PageId page) {
  std::vector<std::pair<std::string, std::weak_ptr<Tray>>> made;
  for (auto& [id, record] : book_->records) {
    if (record.owner == page) made.emplace_back(id, record.tray);
    // The program's items keep the page's last menu, no longer followed.
    if (record.menu_page == page) record.menu_watch.reset();
  }
  for (const auto& [id, tray] : made) remove_item(app, *book_, id, tray);
}

}  // namespace shell
