/*
 * Connects the shell's bridge hooks to the program's policy. use_configuration stores the access
 * policy and content address in a function-local static, which check_invocation and allow_open_url
 * read; until then both refuse everything. handle_own_command builds handlers over the app and
 * forwards to handle_own_command_with. That function parses the body, dispatches, and resolves or
 * rejects the call.
 */
#include "bridge/hooks.h"

#include <mutex>
#include <optional>
#include <vector>

#include "bridge/access_check.h"
#include "bridge/opener_scope.h"
#include "bridge/page_context.h"
#include "shell/call_json.h"
#include "tray/tray_menu.h"
#include "windows/main_window.h"
#include "windows/mini_window.h"

namespace orvu::bridge {
namespace {

struct BridgeData {
  config::AccessPolicy policy;
  std::vector<config::WebAddress> local_origins;
};

// Written once before the event loop starts, read only afterwards.
std::optional<BridgeData>& bridge_data() {
  static std::optional<BridgeData> data;
  return data;
}

// Must list the same names dispatch knows. Any other name returns false before the body is parsed,
// reporting the call as not handled.
bool is_own_command(std::string_view name) {
  return name == "set_mini_pinned" || name == "update_tray_task" || name == "show_main_window";
}

}  // namespace

void use_configuration(const config::Config& config) {
  bridge_data() = BridgeData{config.access, {config.content_address()}};
}

shell::Status check_invocation(const shell::Invocation& call) {
  const auto& data = bridge_data();
  if (!data) return shell::make_error(not_allowed_text(call.command()));
  const PageContext page = page_context({call.origin(), call.address()}, data->local_origins);
  return check_call(data->policy, call.command(),
                    Caller{call.window_label(), call.webview_label(), page});
}

bool handle_own_command_with(const CommandHandlers& handlers,
                             const std::shared_ptr<shell::Invocation>& call) {
  if (!is_own_command(call->command())) return false;
  // Starts as bytes, and only a JSON body is parsed. A parse failure is rejected and still counts
  // as handled.
  Body body = BytesPayload{};
  if (std::holds_alternative<shell::JsonBody>(call->body())) {
    auto parsed = shell::parse_call_body(*call);
    if (!parsed) {
      call->reject(parsed.error().message);
      return true;
    }
    body = std::move(parsed.value());
  }
  auto reply = dispatch(call->command(), body, handlers);
  // Happens only when the matching handler is missing; the call then counts as not handled.
  if (!reply) return false;
  if (reply->ok()) {
    // The success JSON is sent serialised, so a null result becomes the text null.
    call->resolve(reply->value().dump());
  } else {
    call->reject(reply->error().message);
  }
  return true;
}

bool handle_own_command(shell::App& app, const std::shared_ptr<shell::Invocation>& call) {
  const CommandHandlers handlers{
      .set_mini_pinned = [](bool pinned) { windows::set_mini_pinned(pinned); },
      .update_tray_task =
          [&app](const std::string& state, const std::optional<std::string>& title,
                 const std::optional<std::string>& extra) {
            return tray::update_tray_task(app, state, title, extra);
          },
      .show_main_window = [&app] { windows::show_main_window(app); },
  };
  return handle_own_command_with(handlers, call);
}

shell::Status allow_open_url(std::string_view address) {
  const auto& data = bridge_data();
  if (!data) return shell::make_error("Not allowed to open url " + std::string(address));
  return check_open_url(data->policy, address);
}

}  // namespace orvu::bridge
