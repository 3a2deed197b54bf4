/*
 * Turns a folder name into a path using per-platform rule tables. resolve finds the rule for the
 * name and computes its root from the Context's environment function: XDG variables with
 * home-relative fallbacks, the user-dirs file, TMPDIR, or the resource folder. It then appends the
 * rule's subpath, the application identifier when the rule is per-app, and a trailing subfolder,
 * and normalizes the result. Every failure, from an unset HOME to a folder the platform lacks,
 * comes back as an error instead of a path.
 */
#include "base_directory.h"

#include <fstream>
#include <iterator>

#include "path_text.h"

namespace shell::base_directory {
namespace {

// The fields are name, root, text below the root, per-app flag, and a subfolder below the app's
// folder. For UserDir roots the text below the root is the user-dirs key, not a subpath. Example:
// appLog with HOME=/home/u, no XDG_STATE_HOME and identifier app.x gives
// /home/u/.local/state/app.x/logs.
constexpr Rule kLinuxRules[] = {
    {"home", Root::Home, "", false, ""},
    {"config", Root::Config, "", false, ""},
    {"data", Root::Data, "", false, ""},
    {"localData", Root::Data, "", false, ""},
    {"cache", Root::Cache, "", false, ""},
    {"appConfig", Root::Config, "", true, ""},
    {"appData", Root::Data, "", true, ""},
    {"appLocalData", Root::Data, "", true, ""},
    {"appCache", Root::Cache, "", true, ""},
    // Logs are state in the XDG layout: kept across restarts, not worth backing up.
    {"appLog", Root::State, "", true, "logs"},
    {"desktop", Root::UserDir, "DESKTOP", false, ""},
    {"document", Root::UserDir, "DOCUMENTS", false, ""},
    {"download", Root::UserDir, "DOWNLOAD", false, ""},
    {"picture", Root::UserDir, "PICTURES", false, ""},
    {"audio", Root::UserDir, "MUSIC", false, ""},
    {"video", Root::UserDir, "VIDEOS", false, ""},
    {"template", Root::UserDir, "TEMPLATES", false, ""},
    {"public", Root::UserDir, "PUBLICSHARE", false, ""},
    {"font", Root::Data, "fonts", false, ""},
    {"temp", Root::Temp, "", false, ""},
    {"runtime", Root::Runtime, "", false, ""},
    {"resource", Root::Resource, "", false, ""},
};

// Every entry hangs off HOME except temp and resource. template and runtime map to Unavailable and
// always resolve to an error.
constexpr Rule kMacOSRules[] = {
    {"home", Root::Home, "", false, ""},
    {"config", Root::Home, "Library/Application Support", false, ""},
    {"data", Root::Home, "Library/Application Support", false, ""},
    {"localData", Root::Home, "Library/Application Support", false, ""},
    {"cache", Root::Home, "Library/Caches", false, ""},
    {"appConfig", Root::Home, "Library/Application Support", true, ""},
    {"appData", Root::Home, "Library/Application Support", true, ""},
    {"appLocalData", Root::Home, "Library/Application Support", true, ""},
    {"appCache", Root::Home, "Library/Caches", true, ""},
    {"appLog", Root::Home, "Library/Logs", true, ""},
    {"desktop", Root::Home, "Desktop", false, ""},
    {"document", Root::Home, "Documents", false, ""},
    {"download", Root::Home, "Downloads", false, ""},
    {"picture", Root::Home, "Pictures", false, ""},
    {"audio", Root::Home, "Music", false, ""},
    {"video", Root::Home, "Movies", false, ""},
    {"template", Root::Unavailable, "", false, ""},
    {"public", Root::Home, "Public", false, ""},
    {"font", Root::Home, "Library/Fonts", false, ""},
    {"temp", Root::Temp, "", false, ""},
    {"runtime", Root::Unavailable, "", false, ""},
    {"resource", Root::Resource, "", false, ""},
};

// Only absolute values count: the XDG rules say a relative one is to be ignored.
std::optional<std::string> absolute_env(const Context& context, std::string_view name) {
  // No environment function means every variable counts as unset.
  if (!context.env) return std::nullopt;
  std::optional<std::string> value = context.env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

Result<std::filesystem::path> home(const Context& context) {
  if (auto value = absolute_env(context, "HOME")) return std::filesystem::path(*value);
  return make_error("the home folder is unknown: HOME is not set to an absolute path");
}

Result<std::filesystem::path> xdg_or_home(const Context& context, std::string_view variable,
                                          std::string_view fallback) {
  // XDG_CONFIG_HOME=conf, for example, is relative, so it is ignored and HOME/.config is used.
  // Without an absolute HOME, the error from home is passed on.
  if (auto value = absolute_env(context, variable)) return std::filesystem::path(*value);
  auto base = home(context);
  if (!base) return base.error();
  return base.value() / fallback;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file yields empty text, which read_user_dir treats as setting nothing.
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<std::filesystem::path> user_dir(const Context& context, std::string_view key) {
  auto base = home(context);
  if (!base) return base.error();
  auto config = xdg_or_home(context, "XDG_CONFIG_HOME", ".config");
  if (!config) return config.error();
  const std::string text = read_text(config.value() / "user-dirs.dirs");
  if (auto found = read_user_dir(text, key, base.value().string()))
    return std::filesystem::path(*found);
  // What xdg-user-dir answers for a folder the file does not set.
  return key == "DESKTOP" ? base.value() / "Desktop" : base.value();
}

Result<std::filesystem::path> root_folder(const Rule& rule, const Context& context) {
  switch (rule.root) {
    case Root::Home:
      return home(context);
    case Root::Config:
      return xdg_or_home(context, "XDG_CONFIG_HOME", ".config");
    case Root::Data:
      return xdg_or_home(context, "XDG_DATA_HOME", ".local/share");
    case Root::Cache:
      return xdg_or_home(context, "XDG_CACHE_HOME", ".cache");
    case Root::State:
      return xdg_or_home(context, "XDG_STATE_HOME", ".local/state");
    case Root::UserDir:
      return user_dir(context, rule.below_root);
    case Root::Temp:
      // TMPDIR is used only if it is absolute; otherwise /tmp.
      return std::filesystem::path(absolute_env(context, "TMPDIR").value_or("/tmp"));
    case Root::Runtime:
      if (auto value = absolute_env(context, "XDG_RUNTIME_DIR"))
        return std::filesystem::path(*value);
      return make_error("the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
    case Root::Resource:
      if (context.resource_dir.empty()) return make_error("the resource folder is unknown");
      return context.resource_dir;
    // Falls through to the error below.
    case Root::Unavailable:
      break;
  }
  return make_error("the folder `" + std::string(rule.name) + "` does not exist on this system");
}

}  // namespace

std::span<const Rule> rules(Platform platform) {
  if (platform == Platform::MacOS) return kMacOSRules;
  return kLinuxRules;
}

// Checks names against the Linux table only. Both tables list the same 22 names, so the answer
// holds for either platform.
bool is_known(std::string_view name) {
  for (const Rule& rule : kLinuxRules) {
    if (rule.name == name) return true;
  }
  return false;
}

Result<std::filesystem::path> resolve(std::string_view name, const Context& context) {
  for (const Rule& rule : rules(context.platform)) {
    if (rule.name != name) continue;
    auto folder = root_folder(rule, context);
    if (!folder) return folder.error();
    std::filesystem::path path = folder.value();
    // UserDir rules already used below_root as the key, so it is not appended as a path.
    if (rule.root != Root::UserDir && !rule.below_root.empty()) path /= rule.below_root;
    if (rule.per_app) {
      // A per-app folder with no identifier is an error rather than the shared root.
      if (context.identifier.empty()) return make_error("the application identifier is unknown");
      path /= context.identifier;
    }
    if (!rule.below_app.empty()) path /= rule.below_app;
    std::string text = path_text::normalize(path.string());
    // Drops one trailing slash but keeps a path that is just "/".
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
  }
  // Reached only when no rule of the context's platform has this name.
  return make_error("unknown folder `" + std::string(name) + "`");
}

std::optional<std::string> read_user_dir(std::string_view file_text, std::string_view key,
                                         std::string_view home) {
  // For key DOWNLOAD, this looks for lines starting with XDG_DOWNLOAD_DIR=" once leading blanks
  // are skipped.
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  std::optional<std::string> found;
  size_t start = 0;
  while (start < file_text.size()) {
    size_t end = file_text.find('\n', start);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view line = file_text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(prefix)) continue;
    line.remove_prefix(prefix.size());
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      // A backslash takes the next character literally; a backslash at the very end of the line is
      // kept as it is.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    // A line whose quote is never closed is skipped.
    if (!closed) continue;
    // The format allows "$HOME/..." and absolute paths only; a later line wins, as in a shell.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // substr(5) drops "$HOME" and keeps the slash, so home /home/u and $HOME/Music give
      // /home/u/Music. Any other value, relative or like $HOMEX, leaves the earlier match in
      // place.
      found = std::string(home) + value.substr(5);
    } else if (value.starts_with('/')) {
      found = std::move(value);
    }
  }
  return found;
}

}  // namespace shell::base_directory
