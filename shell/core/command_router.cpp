/*
 * Splits "plugin:service|command" keys and dispatches each call. The access hook may reject the
 * call first. A prefixed key goes to the first service with that name, and any other key goes to
 * the program's command handler. Handler exceptions become rejections, and unhandled calls are
 * rejected as not found.
 */
#include "command_router.h"

#include <exception>

namespace shell {

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

bool split_command_key(std::string_view key, std::string_view& service, std::string_view& command) {
  constexpr std::string_view kPrefix = "plugin:";
  // plugin:dialog|open gives service dialog and command open; without the prefix or the bar, both
  // outputs stay untouched and the result is false.
  if (!key.starts_with(kPrefix)) return false;
  key.remove_prefix(kPrefix.size());
  const size_t bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  service = key.substr(0, bar);
  command = key.substr(bar + 1);
  return true;
}

void route_invocation(App& app, const Builder& builder, std::span<Service* const> services,
                      const std::shared_ptr<Invocation>& call) {
  if (const AccessHook& check = builder.access_hook()) {
    if (Status admitted = check(*call); !admitted) {
      call->reject(admitted.error().message);
      return;
    }
  }
  bool handled = false;
  try {
    std::string_view service_name;
    std::string_view command;
    // A prefixed key never reaches the program's handler, even when no service has that name.
    if (split_command_key(call->command(), service_name, command)) {
      for (Service* service : services) {
        if (service->name() == service_name) {
          handled = service->handle_command(app, call);
          break;
        }
      }
    } else if (const CommandHandler& handler = builder.command_handler()) {
      handled = handler(app, call);
    }
  } catch (const std::exception& error) {
    call->reject(error.what());
    return;
  }
  if (!handled) call->reject(command_not_found(call->command()));
}

}  // namespace shell
