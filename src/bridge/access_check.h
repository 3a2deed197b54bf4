// The access check of the command bridge: which grants admit a call, for the shell services'
// command keys and for the program's own commands alike.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_context.h"
#include "config/access_policy.h"
#include "shell/result.h"

namespace orvu::bridge {

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  PageContext page;
};

// Whether one grant admits the caller: its context matches (Local for a Local page, Remote whose
// pattern matches a Remote page's address; an opaque page matches neither) and the window label
// matches one of its window patterns or the web view label one of its web view patterns.
bool grant_matches(const config::Grant& grant, const Caller& caller);

// The grants that admit this call; empty when it is refused. A key "plugin:service|command" is
// looked up in the denied table and then the access table; any other name is one of the
// program's own commands and is admitted by the policy's own-command grants.
std::vector<const config::Grant*> admitting_grants(const config::AccessPolicy& policy,
                                                   std::string_view key, const Caller& caller);

// Success, or the refusal text "Command <key> not allowed by ACL".
shell::Status check_call(const config::AccessPolicy& policy, std::string_view key,
                         const Caller& caller);

std::string not_allowed_text(std::string_view key);

}  // namespace orvu::bridge
