/*
 * Adds command handling to the wrapped window-state service, whose other hooks pass straight
 * through. The command key is split into service and command. filename answers at once.
 * restore_state and save_window_state have their arguments checked on the calling thread, then run
 * on a detached thread that resolves or rejects the call.
 */
#include "bridge/window_state_commands.h"

#include <thread>

#include "shell/call_json.h"

namespace orvu::bridge {

WindowStateCommands::WindowStateCommands(std::unique_ptr<window_state::WindowStateService> service)
    : service_(std::move(service)) {}

bool WindowStateCommands::handle_command(shell::App& app,
                                         const std::shared_ptr<shell::Invocation>& call) {
  std::string_view service_name;
  std::string_view command;
  // A key that cannot be split is not handled here.
  if (!shell::split_command_key(call->command(), service_name, command)) return false;
  if (command == "filename") {
    call->resolve(nlohmann::json(service_->filename()).dump());
    return true;
  }
  if (command != "restore_state" && command != "save_window_state") return false;

  auto body = shell::parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // Passed to each reader, as arguments.cpp does, so a bytes body is read the same way as there.
  const bool bytes = std::holds_alternative<shell::BytesBody>(call->body());
  std::string label;
  if (command == "restore_state") {
    auto read = shell::required_arg(body.value(), bytes, command, "label", shell::ArgKind::String);
    if (!read) {
      call->reject(read.error().message);
      return true;
    }
    label = read.value().get<std::string>();
  }
  auto flags = shell::required_arg(body.value(), bytes, command, "flags", shell::ArgKind::Unsigned);
  if (!flags) {
    call->reject(flags.error().message);
    return true;
  }
  // The service carries its window work over to the main thread and waits for it, so these run
  // on a worker of their own and reply from there.
  std::thread([service = service_, &app, call, label = std::move(label),
               restore = command == "restore_state", value = flags.value().get<uint64_t>()] {
    // The lambda holds its own shared_ptr to the service and a copy of call, so both outlive this
    // handler. app is captured by reference and must outlive the thread.
    const shell::Status done = restore ? service->restore_state(app, label, value)
                                       : service->save_window_state(app, value);
    if (done) {
      call->resolve("null");
    } else {
      call->reject(done.error().message);
    }
  }).detach();
  return true;
}

}  // namespace orvu::bridge
