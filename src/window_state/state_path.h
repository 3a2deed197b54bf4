// Where the window-state file lives: the user's configuration folder for applications, then a
// folder named after the application identifier. Portable code for Linux and macOS alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace orvu::window_state {

enum class Platform { Linux, MacOS };

Platform current_platform();

// The parts of the process environment the folder depends on.
struct Environment {
  std::optional<std::string> home;
  std::optional<std::string> xdg_config_home;
};

// $HOME (or the password database when it is unset) and $XDG_CONFIG_HOME.
Environment current_environment();

// Linux: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
// macOS: $HOME/Library/Application Support.
shell::Result<std::filesystem::path> config_folder(Platform platform, const Environment& env);

// The configuration folder joined with the identifier, which must be one plain folder name.
shell::Result<std::filesystem::path> state_folder(Platform platform, const Environment& env,
                                                  std::string_view identifier);

}  // namespace orvu::window_state
