/*
 * Works out the state folder from an Environment snapshot and a Platform value, so config_folder
 * and state_folder depend only on their arguments. current_environment and current_platform supply
 * the real values.
 */
#include "window_state/state_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvu::window_state {
namespace {

bool absolute(const std::optional<std::string>& folder) {
  // Only values that start with '/' count; an unset or empty value is treated as absent.
  return folder && !folder->empty() && folder->front() == '/';
}

std::optional<std::string> home_from_password_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit, and then a 16 KiB buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

Platform current_platform() {
#if defined(__APPLE__)
  return Platform::MacOS;
#else
  return Platform::Linux;
#endif
}

Environment current_environment() {
  Environment env;
  // An empty HOME is treated like an unset one.
  if (const char* home = std::getenv("HOME"); home && *home) {
    env.home = home;
  } else {
    env.home = home_from_password_database();
  }
  // XDG_CONFIG_HOME is kept even when empty or relative; config_folder then ignores it.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) env.xdg_config_home = xdg;
  return env;
}

shell::Result<std::filesystem::path> config_folder(Platform platform, const Environment& env) {
  if (platform == Platform::Linux && absolute(env.xdg_config_home)) {
    return std::filesystem::path(*env.xdg_config_home);
  }
  if (!absolute(env.home)) {
    return shell::make_error("couldn't determine the configuration folder: no home folder");
  }
  const std::filesystem::path home(*env.home);
  if (platform == Platform::MacOS) return home / "Library" / "Application Support";
  return home / ".config";
}

shell::Result<std::filesystem::path> state_folder(Platform platform, const Environment& env,
                                                  std::string_view identifier) {
  // Rejecting '/', "." and ".." keeps the result a direct child of the configuration folder.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return shell::make_error("invalid application identifier: " + std::string(identifier));
  }
  auto folder = config_folder(platform, env);
  if (!folder) return folder.error();
  return folder.value() / identifier;
}

}  // namespace orvu::window_state
