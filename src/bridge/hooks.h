// The program's side of the command bridge as the shell calls it: the access check for every
// call, the program's own command table, and the opener's scope.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/commands.h"
#include "config/config.h"
#include "shell/app.h"
#include "shell/invocation.h"
#include "shell/result.h"

namespace orvu::bridge {

// The policy and the local origin the hooks use, from the configuration value. Set once at
// start-up, before the application is built; until then every call is refused.
void use_configuration(const config::Config& config);

// The context from the call's stamp alone, then the check of its key or command name.
shell::Status check_invocation(const shell::Invocation& call);

// set_mini_pinned, update_tray_task and show_main_window; false for any other name.
bool handle_own_command(shell::App& app, const std::shared_ptr<shell::Invocation>& call);
// The same, with the routines supplied: what the tests drive.
bool handle_own_command_with(const CommandHandlers& handlers,
                             const std::shared_ptr<shell::Invocation>& call);

// The opener's scope: "Not allowed to open url <address>" outside it.
shell::Status allow_open_url(std::string_view address);

}  // namespace orvu::bridge
