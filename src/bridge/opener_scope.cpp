/*
 * Checks an address against the "opener" service scope. It is refused when that scope is absent,
 * when any deny pattern matches, or when no allow pattern matches, so deny takes precedence over
 * allow.
 */
#include "bridge/opener_scope.h"

#include <string>

namespace orvu::bridge {
namespace {

bool any_matches(const std::vector<config::GlobPattern>& patterns, std::string_view address) {
  for (const config::GlobPattern& pattern : patterns) {
    if (config::glob_matches(pattern, address)) return true;
  }
  return false;
}

}  // namespace

shell::Status check_open_url(const config::AccessPolicy& policy, std::string_view address) {
  auto scope = policy.service_scopes.find("opener");
  if (scope == policy.service_scopes.end() || any_matches(scope->second.deny, address) ||
      !any_matches(scope->second.allow, address)) {
    return shell::make_error("Not allowed to open url " + std::string(address));
  }
  return {};
}

}  // namespace orvu::bridge
