// The folders pages name in resolve_directory ("appData", "download", "temp", ...): one rule table
// per platform, resolved against an environment the caller hands in.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"
#include "shell/result.h"

namespace shell::base_directory {

// An environment variable's value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct Context {
  Platform platform = kThisPlatform;
  // The application's identifier: its own folders are named after it.
  std::string identifier;
  // Where the program's bundled files lie; empty when unknown.
  std::filesystem::path resource_dir;
  EnvLookup env;
};

// Where a folder starts before the rule's fixed parts are added.
enum class Root { Home, Config, Data, Cache, State, UserDir, Temp, Runtime, Resource, Unavailable };

struct Rule {
  std::string_view name;
  Root root;
  // Folders under the root ("Library/Caches"), or for Root::UserDir the user-dirs key ("DESKTOP").
  std::string_view below_root;
  bool per_app = false;  // then a folder named after the identifier
  std::string_view below_app;
};

std::span<const Rule> rules(Platform platform);
// Whether a page may name this folder at all; every platform's table has the same names.
bool is_known(std::string_view name);

// The folder for a name of the table. Fails for a name no table knows, for a folder this platform
// lacks, and when the environment cannot place it (no HOME, no XDG_RUNTIME_DIR).
Result<std::filesystem::path> resolve(std::string_view name, const Context& context);

// The folder user-dirs.dirs gives for `key` ("DOWNLOAD" for XDG_DOWNLOAD_DIR), with "$HOME"
// replaced; nothing when the file does not set it in one of the two forms the format allows.
std::optional<std::string> read_user_dir(std::string_view file_text, std::string_view key,
                                         std::string_view home);

}  // namespace shell::base_directory
