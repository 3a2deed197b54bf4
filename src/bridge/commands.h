// The program's own command table: set_mini_pinned, update_tray_task and show_main_window, each
// decoded into typed arguments before its routine runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/access_check.h"
#include "bridge/arguments.h"
#include "config/access_policy.h"
#include "shell/result.h"

namespace orvu::bridge {

// The routines behind the commands, supplied by whoever installs the table. A command whose
// routine is missing is not in the table.
struct CommandHandlers {
  std::function<void(bool pinned)> set_mini_pinned;
  std::function<shell::Status(const std::string& state, const std::optional<std::string>& title,
                              const std::optional<std::string>& extra)>
      update_tray_task;
  std::function<void()> show_main_window;
};

// A success value (resolves the page's call) or an error string (rejects it).
using Reply = shell::Result<nlohmann::json>;

// Runs one call of the table. No value when the name is not one of the three (matched exactly):
// the caller then answers "Command <name> not found". Arguments are read in the table's order
// and the first that cannot be read is the reply; the routine then does not run.
std::optional<Reply> dispatch(std::string_view name, const Body& body,
                              const CommandHandlers& handlers);

// The access check for the program's commands, then dispatch: a caller the policy does not admit
// gets "Command <name> not allowed by ACL" whatever the name, and nothing runs.
std::optional<Reply> answer_call(const config::AccessPolicy& policy, const Caller& caller,
                                 std::string_view name, const Body& body,
                                 const CommandHandlers& handlers);

std::string not_found_text(std::string_view name);

}  // namespace orvu::bridge
