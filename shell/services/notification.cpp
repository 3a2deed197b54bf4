/*
 * Turns page calls into desktop notifications over a NotificationBus and routes the bus's action,
 * close and server-change callbacks back to the page that showed each one. State keeps, for each
 * page, its action types, its event listeners and its notifications on the screen keyed by the
 * page's own ids, plus a reverse map from server ids to (page, page id); record and forget keep
 * the two in step. A show goes through prepare (assign ids, check action types) and then
 * show_in_order, which chains one asynchronous show per entry, asking the bus for capabilities
 * first when buttons are wanted. Callbacks hold weak pointers to PageState, so a page closed
 * mid-call drops what arrives later.
 */
#include "shell/services/notification.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "notification_bus.h"
#include "shell/call_json.h"
#include "shell/services/notification_options.h"

namespace shell::services {
namespace {

using nlohmann::json;
using CallPtr = std::shared_ptr<Invocation>;

// The only event names register_listener accepts; send delivers to listeners whose event matches
// exactly.
constexpr std::string_view kActionEvent = "actionPerformed";
constexpr std::string_view kClosedEvent = "closed";
// A page that keeps registering listeners is refused past this many.
constexpr size_t kMaxListeners = 1000;

// The answer to every channel command, whatever its arguments.
constexpr std::string_view kNoChannels =
    "notification channels exist only on Android; this platform has none";

// One registered handler; a closed channel stays in the list until the page's next
// register_listener prunes it.
struct Listener {
  std::string event;
  std::shared_ptr<Channel> channel;
};

// server_id feeds replaces_id and close; options are stored with their id filled in, for
// get_active and actionTypeId.
struct Shown {
  uint32_t server_id = 0;
  NotificationOptions options;
};

// What one page has made: its action types, its listeners and its notifications on the screen,
// by the page's own ids.
struct PageState {
  std::map<std::string, ActionType> action_types;
  std::vector<Listener> listeners;
  std::map<int32_t, Shown> shown;
  // Next candidate for choose_id; it wraps from INT32_MAX back to 1, so zero and negative ids
  // appear only when the page gives them.
  int32_t next_id = 1;
};

// Undefined, and any value outside the listed cases, is reported as "undefined".
std::string_view reason_text(CloseReason reason) {
  switch (reason) {
    case CloseReason::Expired:
      return "expired";
    case CloseReason::Dismissed:
      return "dismissed";
    case CloseReason::Closed:
      return "closed";
    case CloseReason::Undefined:
      break;
  }
  return "undefined";
}

// GLib's application name, else the program name, else an empty string.
std::string default_app_name() {
  if (const char* name = g_get_application_name()) return name;
  if (const char* name = g_get_prgname()) return name;
  return {};
}

}  // namespace

struct NotificationService::State {
  explicit State(NotificationSettings given) : settings(std::move(given)) {
    // Filled before the bus is made, so every request uses the final name.
    if (settings.app_name.empty()) settings.app_name = default_app_name();
    // The callbacks capture this and forward to the members below.
    bus = std::make_unique<NotificationBus>(
        settings.bus_address,
        NotificationBusEvents{
            .action_invoked = [this](uint32_t id,
                                     const std::string& action) { action_invoked(id, action); },
            .closed = [this](uint32_t id, CloseReason reason) { closed(id, reason); },
            .server_changed = [this] { server_changed(); },
        });
  }

  NotificationSettings settings;
  std::map<PageId, std::shared_ptr<PageState>> pages;
  // The server's ids of the notifications pages showed: whose, and under which page id.
  std::map<uint32_t, std::pair<PageId, int32_t>> by_server_id;
  // Last, so it goes first: its callbacks reach the members above.
  std::unique_ptr<NotificationBus> bus;

  // Makes the page's state on first use; the returned reference stays valid until that page's
  // entry is erased.
  std::shared_ptr<PageState>& page(PageId id) {
    auto& state = pages[id];
    if (!state) state = std::make_shared<PageState>();
    return state;
  }

  // Does nothing for a page with no state; the payload is dumped once and the same text goes to
  // every matching listener.
  void send(PageId page_id, std::string_view event, const json& payload) {
    auto found = pages.find(page_id);
    if (found == pages.end()) return;
    const std::string text = payload.dump();
    for (const Listener& listener : found->second->listeners) {
      if (listener.event == event) listener.channel->send(text);
    }
  }

  // The shown entry is erased only if it still carries this server id, so a page id already reused
  // by a newer notification keeps that newer entry.
  void forget(uint32_t server_id) {
    auto owner = by_server_id.find(server_id);
    if (owner == by_server_id.end()) return;
    if (auto page_state = pages.find(owner->second.first); page_state != pages.end()) {
      auto& shown = page_state->second->shown;
      auto entry = shown.find(owner->second.second);
      if (entry != shown.end() && entry->second.server_id == server_id) shown.erase(entry);
    }
    by_server_id.erase(owner);
  }

  // Server ids not in the map are ignored; the notification stays recorded, since the server may
  // still report its close.
  void action_invoked(uint32_t server_id, const std::string& action) {
    auto owner = by_server_id.find(server_id);
    if (owner == by_server_id.end()) return;
    const auto [page_id, id] = owner->second;
    json payload = {{"id", id}, {"actionId", action}};
    if (auto state = pages.find(page_id); state != pages.end()) {
      auto entry = state->second->shown.find(id);
      // actionTypeId is added only when the entry is still there and was shown with an action
      // type.
      if (entry != state->second->shown.end() && entry->second.options.action_type_id) {
        payload["actionTypeId"] = *entry->second.options.action_type_id;
      }
    }
    send(page_id, kActionEvent, payload);
  }

  void closed(uint32_t server_id, CloseReason reason) {
    auto owner = by_server_id.find(server_id);
    if (owner == by_server_id.end()) return;
    // Owner read out before forget erases it, so the event still names the page's id.
    const auto [page_id, id] = owner->second;
    forget(server_id);
    send(page_id, kClosedEvent, {{"id", id}, {"reason", reason_text(reason)}});
  }

  // A new server, or none: what the old one showed is gone with it, and its ids are meaningless.
  void server_changed() {
    for (auto& [page_id, state] : pages) state->shown.clear();
    by_server_id.clear();
  }

  // When the page reuses an id the old server id is unmapped first, e.g. id 5 shown as server 12
  // and then as server 20 leaves only 20 mapped to (page, 5).
  void record(PageId page_id, const std::shared_ptr<PageState>& state, int32_t id,
              uint32_t server_id, NotificationOptions options) {
    if (auto earlier = state->shown.find(id); earlier != state->shown.end()) {
      by_server_id.erase(earlier->second.server_id);
    }
    // A server may give a number again once its notification has closed unseen by us.
    if (by_server_id.contains(server_id)) forget(server_id);
    // Stored so get_active and a later show of the same id see the page's number.
    options.id = id;
    state->shown[id] = Shown{server_id, std::move(options)};
    by_server_id[server_id] = {page_id, id};
  }

  // The page's id for a notification that has none: the next number not on the screen and not
  // taken by the rest of the same call.
  static int32_t choose_id(PageState& state, const std::set<int32_t>& taken) {
    // Example: next_id 3, 3 on the screen, 4 taken by the call: 3 and 4 are skipped, 5 is returned
    // and next_id becomes 6.
    for (;;) {
      const int32_t id = state.next_id;
      state.next_id = state.next_id == INT32_MAX ? 1 : state.next_id + 1;
      if (!state.shown.contains(id) && !taken.contains(id)) return id;
    }
  }

  // Shows one notification; `done` gets the page's id or the error text.
  void show(PageId page_id, const std::shared_ptr<PageState>& state, NotificationOptions options,
            std::function<void(Result<int32_t>)> done) {
    std::vector<NotificationAction> buttons;
    if (options.action_type_id) {
      auto type = state->action_types.find(*options.action_type_id);
      if (type != state->action_types.end()) buttons = type->second.actions;
    }
    // No action type, an unknown one or an empty button list skips the capabilities query
    // entirely.
    if (buttons.empty()) {
      send_notify(page_id, state, std::move(options), {}, std::move(done));
      return;
    }
    // Buttons only where the server has them; elsewhere the notification shows without.
    bus->capabilities([this, page_id, weak = std::weak_ptr<PageState>(state),
                       options = std::move(options), buttons = std::move(buttons),
                       done = std::move(done)](Result<std::vector<std::string>> capabilities) {
      // A failed capabilities query fails the show; nothing is sent.
      if (!capabilities) {
        done(make_error("Failed to show the notification: " + capabilities.error().message));
        return;
      }
      // A page gone while the query ran stops here: nothing is shown and done is not called.
      auto alive = weak.lock();
      if (!alive) return;
      const auto& names = capabilities.value();
      // "actions" is the capability name a server lists when it can draw buttons.
      const bool actions = std::find(names.begin(), names.end(), "actions") != names.end();
      send_notify(page_id, alive, options, actions ? buttons : std::vector<NotificationAction>{},
                  done);
    });
  }

  void send_notify(PageId page_id, const std::shared_ptr<PageState>& state,
                   NotificationOptions options, const std::vector<NotificationAction>& buttons,
                   std::function<void(Result<int32_t>)> done) {
    // prepare has given every entry an id before any show, which this dereference relies on.
    const int32_t id = *options.id;
    NotifyRequest request{.app_name = settings.app_name,
                          .summary = options.title,
                          .body = options.body,
                          .sound_name = options.sound.value_or(""),
                          .suppress_sound = options.silent};
    // An icon that icon_for_server refuses becomes empty, so the notification shows without one
    // rather than failing.
    if (!options.icon.empty()) request.icon = icon_for_server(options.icon).value_or("");
    // The same id again updates the notification in place, as the server replaces it.
    if (auto shown = state->shown.find(id); shown != state->shown.end()) {
      // Only when this page id is recorded as on the screen; a closed or forgotten one gets a
      // fresh notification.
      request.replaces_id = shown->second.server_id;
    }
    // The server takes actions as a flat list of id, title pairs.
    for (const NotificationAction& button : buttons) {
      request.actions.push_back(button.id);
      request.actions.push_back(button.title);
    }
    bus->notify(request, [this, page_id, id, weak = std::weak_ptr<PageState>(state),
                          options = std::move(options),
                          done = std::move(done)](Result<uint32_t> server_id) mutable {
      if (!server_id) {
        done(make_error("Failed to show the notification: " + server_id.error().message));
        return;
      }
      // A page that went away meanwhile keeps nothing; its notification stays on the screen.
      if (auto alive = weak.lock())
        record(page_id, alive, id, server_id.value(), std::move(options));
      // done gets the page's id even when the page went away and nothing was recorded.
      done(id);
    });
  }

  // Gives every notification of the list its page id and checks its action type, before any is
  // shown: a bad entry stops the whole call.
  Status prepare(PageState& state, std::vector<NotificationOptions>& list) {
    // Ids the page gave are collected first so chosen ids avoid later entries too: for
    // [{id:1},{},{id:2}] with next_id 1 and nothing shown, the middle entry gets 3.
    std::set<int32_t> taken;
    for (const NotificationOptions& options : list) {
      if (options.id) taken.insert(*options.id);
    }
    for (NotificationOptions& options : list) {
      // Checked for every entry before any is shown, so a missing type leaves the screen
      // untouched; the id is quoted as JSON in the error.
      if (options.action_type_id && !state.action_types.contains(*options.action_type_id)) {
        return make_error("action type " + json(*options.action_type_id).dump() +
                          " is not registered");
      }
      if (!options.id) {
        options.id = choose_id(state, taken);
        taken.insert(*options.id);
      }
    }
    return {};
  }

  // Shows the list in order, one after the other, so they stack as the page listed them.
  void show_in_order(PageId page_id, std::shared_ptr<PageState> state,
                     std::vector<NotificationOptions> list, size_t next, json ids,
                     std::function<void(Result<json>)> done) {
    // All shown: ids holds one page id per entry, in list order.
    if (next == list.size()) {
      done(std::move(ids));
      return;
    }
    // Copied, because the list itself moves into the callback for the next step.
    NotificationOptions options = list[next];
    show(page_id, state, std::move(options),
         [this, page_id, weak = std::weak_ptr<PageState>(state), list = std::move(list), next,
          ids = std::move(ids), done = std::move(done)](Result<int32_t> shown) mutable {
           // The chain stops at the first failure; entries already shown stay on the screen and
           // their ids are not reported.
           if (!shown) {
             // Which one failed matters only when there were several.
             done(list.size() == 1 ? shown.error()
                                   : make_error("notifications[" + std::to_string(next) +
                                                "]: " + shown.error().message));
             return;
           }
           ids.push_back(shown.value());
           // A page gone meanwhile ends the chain without calling done.
           auto alive = weak.lock();
           if (!alive) return;
           show_in_order(page_id, alive, std::move(list), next + 1, std::move(ids),
                         std::move(done));
         });
  }

  // Closes the page's notifications of these ids that are still on the screen; ids it does not
  // know (closed already, never shown) need nothing.
  void close_shown(const CallPtr& call, PageState& state, const std::vector<int32_t>& ids) {
    // Ids not on the screen are skipped; a repeated id adds its server id again.
    std::vector<uint32_t> server_ids;
    for (int32_t id : ids) {
      auto shown = state.shown.find(id);
      if (shown != state.shown.end()) server_ids.push_back(shown->second.server_id);
    }
    // Nothing on the screen to close answers at once with null.
    if (server_ids.empty()) {
      call->resolve("null");
      return;
    }
    // Shared by every close callback: the call is answered once, when the last one finishes, with
    // the first failure seen, if any.
    struct Progress {
      size_t left;
      std::optional<std::string> failure;
    };
    auto progress = std::make_shared<Progress>(Progress{server_ids.size(), std::nullopt});
    for (uint32_t server_id : server_ids) {
      bus->close(server_id, [this, call, progress, server_id](Status closed) {
        if (closed) {
          // The later closed signal for this id then finds nothing and sends no event.
          forget(server_id);
        } else if (!progress->failure) {
          progress->failure = "Failed to close the notification: " + closed.error().message;
        }
        if (--progress->left > 0) return;
        if (progress->failure) {
          call->reject(*progress->failure);
        } else {
          call->resolve("null");
        }
      });
    }
  }
};

NotificationService::NotificationService(NotificationSettings settings)
    : state_(std::make_unique<State>(std::move(settings))) {}

NotificationService::~NotificationService() = default;

// Drops the page's state and every reverse entry pointing at it; its notifications stay on the
// screen, and later bus events for them are ignored.
void NotificationService::page_closed(App& /*app*/, PageId page) {
  state_->pages.erase(page);
  std::erase_if(state_->by_server_id,
                [page](const auto& entry) { return entry.second.first == page; });
}

bool NotificationService::handle_command(App& /*app*/, const CallPtr& call) {
  std::string_view service;
  std::string_view command;
  // Keys that do not split into service and command are left to other handlers.
  if (!split_command_key(call->command(), service, command)) return false;
  static const std::set<std::string_view> known = {
      // clang-format off
      "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show",
      // clang-format on
  };
  // An unlisted command returns false without answering, so the call can be answered elsewhere.
  if (!known.contains(command)) return false;

  if (command == "create_channel" || command == "delete_channel" || command == "list_channels") {
    call->reject(std::string(kNoChannels));
    return true;
  }
  if (command == "is_permission_granted" || command == "permission_state" ||
      command == "check_permissions" || command == "request_permission") {
    // Asked of the bus each time: a server may have come or gone since the last answer.
    const bool as_bool = command == "is_permission_granted";
    // request_permission asks nothing of the user; it gets the same answer as the state queries.
    state_->bus->server_available([call, as_bool](bool available) {
      if (as_bool) {
        // Answers are JSON text: a bare boolean here, a quoted string below.
        call->resolve(available ? "true" : "false");
      } else {
        call->resolve(available ? "\"granted\"" : "\"denied\"");
      }
    });
    return true;
  }
  if (command == "get_pending") {
    call->resolve("[]");  // nothing is ever scheduled for later
    return true;
  }

  // Parsed only after the commands that need no body have been answered.
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // Tells the readers which form the body arrived in.
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  const PageId page_id = call->page_id();

  if (command == "notify" || command == "show" || command == "batch") {
    std::vector<NotificationOptions> list;
    if (command == "batch") {
      auto read = read_batch_call(body.value(), bytes, command);
      if (!read) {
        call->reject(read.error().message);
        return true;
      }
      list = std::move(read.value());
    } else {
      auto read = read_notify_call(body.value(), bytes, command);
      if (!read) {
        call->reject(read.error().message);
        return true;
      }
      list.push_back(std::move(read.value()));
    }
    // Made now, so a page's first notify has somewhere to keep ids and shown entries.
    auto& state = state_->page(page_id);
    if (Status ready = state_->prepare(*state, list); !ready) {
      call->reject(ready.error().message);
      return true;
    }
    // notify and show answer with one id, batch with the array of ids in list order.
    const bool single = command != "batch";
    state_->show_in_order(page_id, state, std::move(list), 0, json::array(),
                          [call, single](Result<json> ids) {
                            if (!ids) {
                              call->reject(ids.error().message);
                            } else {
                              call->resolve(single ? ids.value()[0].dump() : ids.value().dump());
                            }
                          });
    return true;
  }

  if (command == "register_action_types") {
    auto types = read_action_types(body.value(), bytes, command);
    if (!types) {
      call->reject(types.error().message);
      return true;
    }
    // Merged into a copy so a refused call leaves the registered types unchanged; re-registered
    // ids do not grow the count, e.g. 999 registered plus two new ones makes 1001 and is refused.
    auto& known_types = state_->page(page_id)->action_types;
    std::map<std::string, ActionType> merged = known_types;
    for (ActionType& type : types.value()) merged[type.id] = std::move(type);
    if (merged.size() > kMaxActionTypes) {
      call->reject("a page may register at most " + std::to_string(kMaxActionTypes) +
                   " action types");
      return true;
    }
    known_types = std::move(merged);
    call->resolve("null");
    return true;
  }

  if (command == "register_listener") {
    auto event = required_arg(body.value(), bytes, command, "event", ArgKind::String);
    if (!event) {
      call->reject(event.error().message);
      return true;
    }
    const std::string name = event.value().get<std::string>();
    if (name != kActionEvent && name != kClosedEvent) {
      call->reject(invalid_args(command, "event",
                                "unknown event " + event.value().dump() + ", expected " +
                                    std::string(kActionEvent) + " or " +
                                    std::string(kClosedEvent)));
      return true;
    }
    auto found = required_channel(*call, body.value(), bytes, command, "handler");
    if (!found) {
      call->reject(found.error().message);
      return true;
    }
    std::shared_ptr<Channel> channel = std::move(found.value());
    auto& listeners = state_->page(page_id)->listeners;
    // Closed channels are pruned before counting, so they never use up the limit.
    std::erase_if(listeners, [](const Listener& listener) { return !listener.channel->is_open(); });
    if (listeners.size() >= kMaxListeners) {
      call->reject("a page may register at most " + std::to_string(kMaxListeners) +
                   " notification listeners");
      return true;
    }
    // Registering the same channel twice makes it receive each event twice.
    listeners.push_back(Listener{name, std::move(channel)});
    call->resolve("null");
    return true;
  }

  if (command == "get_active") {
    // Listed from the page's own record, ordered by page id; a page with no state gets an empty
    // array.
    json active = json::array();
    if (auto found = state_->pages.find(page_id); found != state_->pages.end()) {
      for (const auto& [id, shown] : found->second->shown) {
        json entry = {{"id", id}, {"title", shown.options.title}, {"body", shown.options.body}};
        if (!shown.options.icon.empty()) entry["icon"] = shown.options.icon;
        if (shown.options.action_type_id) entry["actionTypeId"] = *shown.options.action_type_id;
        active.push_back(std::move(entry));
      }
    }
    call->resolve(active.dump());
    return true;
  }

  // cancel and remove_active: nothing waits to be shown later, so both close shown ones.
  auto ids = read_notification_ids(body.value(), bytes, command);
  if (!ids) {
    call->reject(ids.error().message);
    return true;
  }
  // close_shown answers the call itself, at once or after the bus replies.
  state_->close_shown(call, *state_->page(page_id), ids.value());
  return true;
}

}  // namespace shell::services
