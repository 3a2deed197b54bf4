/*
 * Decides which grants admit a bridge call. grant_matches combines a context test with window or
 * web view label patterns. admitting_grants applies it to the own-command grants for plain names;
 * for "plugin:" keys, a matching denied grant vetoes the call before the allowed grants are
 * consulted. check_call reduces the result to success or refusal text.
 */
#include "bridge/access_check.h"

namespace orvu::bridge {
namespace {

bool any_matches(const std::vector<config::GlobPattern>& patterns, std::string_view subject) {
  for (const config::GlobPattern& pattern : patterns) {
    if (config::glob_matches(pattern, subject)) return true;
  }
  return false;
}

void collect(std::span<const config::Grant> grants, const Caller& caller,
             std::vector<const config::Grant*>& out) {
  for (const config::Grant& grant : grants) {
    if (grant_matches(grant, caller)) out.push_back(&grant);
  }
}

}  // namespace

bool grant_matches(const config::Grant& grant, const Caller& caller) {
  const bool context = grant.context.kind == config::ContextKind::Local
                           ? caller.page.kind == PageKind::Local
                           : caller.page.kind == PageKind::Remote &&
                                 config::glob_matches(grant.context.url, caller.page.address);
  return context && (any_matches(grant.windows, caller.window_label) ||
                     any_matches(grant.webviews, caller.webview_label));
}

std::vector<const config::Grant*> admitting_grants(const config::AccessPolicy& policy,
                                                   std::string_view key, const Caller& caller) {
  std::vector<const config::Grant*> admitted;
  if (!key.starts_with("plugin:")) {
    collect(policy.own_commands, caller, admitted);
    return admitted;
  }
  if (auto denied = policy.denied.find(key); denied != policy.denied.end()) {
    collect(denied->second, caller, admitted);
    // A matching deny grant refuses the call even when allow grants would match. admitted serves
    // both lookups, so here it holds only denials.
    if (!admitted.empty()) return {};
  }
  // A key in neither table yields no grants and is therefore refused.
  if (auto allowed = policy.allowed.find(key); allowed != policy.allowed.end()) {
    collect(allowed->second, caller, admitted);
  }
  return admitted;
}

shell::Status check_call(const config::AccessPolicy& policy, std::string_view key,
                         const Caller& caller) {
  if (admitting_grants(policy, key, caller).empty())
    return shell::make_error(not_allowed_text(key));
  return {};
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace orvu::bridge
