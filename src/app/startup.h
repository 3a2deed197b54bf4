// Start-up: the shell services in their order with the program's hooks, and the configuration
// created on its own thread with a large stack.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "shell/builder.h"
#include "shell/result.h"
#include "updates/updater.h"

namespace orvu::app {

inline constexpr int kFatalExitStatus = 101;
inline constexpr size_t kConfigThreadStack = size_t{8} * 1024 * 1024;

// The builder with every shell service registered in order and the hooks installed. The updater
// works with `updater`, and a restart runs the executable of the bundle it installs to.
shell::Builder make_builder(updates::UpdaterContext updater);

// The updater's settings checked against the start-up rules, for the running executable. A
// failure is fatal: start-up prints its text and ends with kFatalExitStatus before any window.
shell::Result<updates::UpdaterContext> make_updater_context(const config::Config& config);

// What a restart runs: the bundle's executable at `executable`, with this process's arguments
// after argv[0].
std::vector<std::string> relaunch_argv(const std::filesystem::path& executable,
                                       const std::vector<std::string>& arguments);

// Runs `create` on a named thread with an 8 MiB stack and waits for it. Fails with the message
// start-up prints when the thread cannot be started or `create` ends abnormally.
shell::Result<config::Config> create_config_on_thread(
    const std::function<config::Config()>& create = config::create_config);

}  // namespace orvu::app
