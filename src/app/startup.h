// Start-up: the shell services in their order with the program's hooks, and the configuration
// created on its own thread with a large stack.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "shell/builder.h"
#include "shell/result.h"

namespace orvu::app {

inline constexpr int kFatalExitStatus = 101;
inline constexpr size_t kConfigThreadStack = size_t{8} * 1024 * 1024;

// The builder with every shell service registered in order and the hooks installed.
shell::Builder make_builder();

// Runs `create` on a named thread with an 8 MiB stack and waits for it. Fails with the message
// start-up prints when the thread cannot be started or `create` ends abnormally.
shell::Result<config::Config> create_config_on_thread(
    const std::function<config::Config()>& create = config::create_config);

}  // namespace orvu::app
