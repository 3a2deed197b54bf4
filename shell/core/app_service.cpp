/*
 * Answers the "app" service's calls. Five commands resolve to fixed JSON strings taken from the
 * config or the shell. register_listener and remove_listener keep a map of channels under ids
 * handed out from a counter, and the map and counter are shared across calls and guarded by one
 * mutex. handle_command returns false for a key split_command_key rejects or a command it does not
 * know, and true once it has resolved or rejected the call.
 */
#include "app_service.h"

#include "shell/call_json.h"

namespace shell {

AppService::AppService(const AppConfig& config)
    : name_(config.product_name), version_(config.version), identifier_(config.identifier) {}

bool AppService::handle_command(App& /*app*/, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  // JSON-encodes the value, so a name Orvu resolves as "Orvu" with the quotes.
  const auto text = [](const std::string& value) { return nlohmann::json(value).dump(); };
  if (command == "name") {
    call->resolve(text(name_));
  } else if (command == "version") {
    call->resolve(text(version_));
  } else if (command == "identifier") {
    call->resolve(text(identifier_));
  } else if (command == "bundle_type") {
    call->resolve(text("app"));
  } else if (command == "shell_version") {
    call->resolve(text(kShellVersion));
  } else if (command == "register_listener" || command == "remove_listener") {
    auto body = parse_call_body(*call);
    if (!body) {
      call->reject(body.error().message);
      return true;
    }
    const bool bytes = std::holds_alternative<BytesBody>(call->body());
    if (command == "register_listener") {
      auto channel = required_channel(*call, body.value(), bytes, command, "handler");
      if (!channel) {
        call->reject(channel.error().message);
        return true;
      }
      std::lock_guard lock(mutex_);
      // Ids start at 1 and are never reused; the caller gets the id as a decimal number.
      const uint64_t id = next_id_++;
      listeners_[id] = std::move(channel.value());
      call->resolve(std::to_string(id));
    } else {
      auto id = required_arg(body.value(), bytes, command, "id", ArgKind::Unsigned);
      if (!id) {
        call->reject(id.error().message);
        return true;
      }
      std::lock_guard lock(mutex_);
      // Removing an id that is not registered changes nothing and still resolves null.
      listeners_.erase(id.value().get<uint64_t>());
      call->resolve("null");
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace shell
