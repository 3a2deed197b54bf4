// The access tables in their compact source form: each service's commands, the scope-carrying
// permissions and the permissions granted to the web application. access_policy.cpp derives the
// manifests and the access table from them.
#pragma once

#include <span>
#include <string_view>

namespace orvu::config {

// One manifest: its commands, blank-separated; those in the default set first. Each command has
// an "allow-" and a "deny-" permission.
struct ManifestSource {
  std::string_view key;
  std::string_view default_commands;
  std::string_view other_commands;
};

// A permission that names no command and carries a url scope instead.
struct ScopePermissionSource {
  std::string_view manifest;
  std::string_view id;
  std::string_view allow_urls;  // blank-separated patterns
  bool in_default_set;
};

std::span<const ManifestSource> manifest_sources();
std::span<const ScopePermissionSource> scope_permission_sources();
// The manifest "core": a default set made of other manifests' default sets, no permissions.
std::string_view core_manifest_key();
std::span<const std::string_view> core_default_set();
// References ("core:default", "core:window:allow-close", "dialog:default") granted, each with
// the same window patterns, once for local pages and once for pages of the vendor's origin.
std::span<const std::string_view> granted_permissions();
std::span<const std::string_view> granted_window_patterns();
// Appended to the vendor's origin to form the remote address pattern.
std::string_view remote_path_pattern();

}  // namespace orvu::config
