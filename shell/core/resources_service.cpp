/*
 * Handles only the "close" command: it reads the unsigned "rid", closes that handle in the calling
 * page's table, and resolves with JSON null.
 */
#include "resources_service.h"

#include "shell/call_json.h"

namespace shell {

bool ResourcesService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command) || command != "close") return false;
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  auto rid = required_arg(body.value(), bytes, command, "rid", ArgKind::Unsigned);
  if (!rid) {
    call->reject(rid.error().message);
    return true;
  }
  // The page id comes from the call, so a page can close only its own handles; any other id fails
  // as invalid.
  Status closed = app.resources().close(call->page_id(), rid.value().get<ResourceId>());
  if (closed) {
    call->resolve("null");
  } else {
    call->reject(closed.error().message);
  }
  return true;
}

}  // namespace shell
