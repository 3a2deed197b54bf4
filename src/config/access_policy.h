// The access policy of the command bridge as data: the permission manifests of the shell
// services, the access table derived from them, the grants of the program's own commands and the
// service-wide scopes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/glob_pattern.h"
#include "shell/result.h"

namespace orvu::config {

enum class ContextKind { Local, Remote };

struct GrantContext {
  ContextKind kind = ContextKind::Local;
  GlobPattern url;  // Remote only: the pattern the page's address must match
};

struct Grant {
  GrantContext context;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<uint64_t> scope_id;
};

// A scope as the opener reads it: objects with the single key "url" and a pattern as value.
struct UrlScope {
  std::vector<GlobPattern> allow;
  std::vector<GlobPattern> deny;
};

struct Permission {
  std::string id;  // "allow-close", "deny-close", "allow-default-urls"
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  UrlScope scope;
};

struct Manifest {
  std::string key;                       // "core:window", "opener", ...
  std::vector<std::string> default_set;  // permission ids; in "core", other manifests' "x:default"
  std::vector<Permission> permissions;
};

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct AccessPolicy {
  std::vector<Manifest> manifests;
  GrantTable allowed;  // command key ("plugin:window|close") -> grants
  GrantTable denied;
  std::vector<Grant> own_commands;  // the grants that admit the program's own commands
  std::map<std::string, UrlScope, std::less<>> service_scopes;  // service name -> scope
};

// Builds the policy for pages of this origin ("https://host[:port]"). Fails when a label or
// address pattern does not parse or a granted permission names nothing in the manifests.
shell::Result<AccessPolicy> build_access_policy(std::string_view production_origin);

// "plugin:" + service + "|" + command; the service of manifest "core:window" is "window".
std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace orvu::config
