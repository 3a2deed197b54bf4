/*
 * Implements the own-command table. dispatch matches a name exactly and only when that handler is
 * set. Each command reads its arguments in order and returns the first read error before calling
 * its handler. answer_call places the access check ahead of dispatch.
 */
#include "bridge/commands.h"

namespace orvu::bridge {
namespace {

Reply set_mini_pinned(const Body& body, const CommandHandlers& handlers) {
  auto pinned = read_required_bool(body, "set_mini_pinned", "pinned");
  if (!pinned) return pinned.error();
  handlers.set_mini_pinned(pinned.value());
  // A default json value is null, and the page receives that as its result.
  return nlohmann::json();
}

Reply update_tray_task(const Body& body, const CommandHandlers& handlers) {
  constexpr std::string_view kName = "update_tray_task";
  auto state = read_required_string(body, kName, "state");
  if (!state) return state.error();
  auto title = read_optional_string(body, kName, "title");
  if (!title) return title.error();
  auto extra = read_optional_string(body, kName, "extra");
  if (!extra) return extra.error();
  // Only this routine can fail; its error becomes the reply and rejects the page's call.
  shell::Status status = handlers.update_tray_task(state.value(), title.value(), extra.value());
  if (!status) return status.error();
  return nlohmann::json();
}

Reply show_main_window(const Body& /*body*/, const CommandHandlers& handlers) {
  handlers.show_main_window();
  return nlohmann::json();
}

}  // namespace

std::optional<Reply> dispatch(std::string_view name, const Body& body,
                              const CommandHandlers& handlers) {
  // A name whose handler is empty falls through to nullopt, exactly as an unknown name does.
  if (name == "set_mini_pinned" && handlers.set_mini_pinned) return set_mini_pinned(body, handlers);
  if (name == "update_tray_task" && handlers.update_tray_task)
    return update_tray_task(body, handlers);
  if (name == "show_main_window" && handlers.show_main_window)
    return show_main_window(body, handlers);
  return std::nullopt;
}

std::optional<Reply> answer_call(const config::AccessPolicy& policy, const Caller& caller,
                                 std::string_view name, const Body& body,
                                 const CommandHandlers& handlers) {
  if (shell::Status admitted = check_call(policy, name, caller); !admitted)
    return Reply(admitted.error());
  return dispatch(name, body, handlers);
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace orvu::bridge
