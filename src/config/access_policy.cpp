/*
 * Builds the access policy from static tables. The manifests come first: a core manifest from its
 * default set, one per source with allow- and deny- permissions for each command, then scope
 * permissions appended by manifest key. Each granted reference is resolved, recursively through
 * default sets. The resolved commands fill the allowed and denied tables under plugin keys, and
 * URL scopes merge per service. Every grant is the same Local and Remote pair, limited to the
 * granted window patterns.
 */
#include "config/access_policy.h"

#include <utility>

#include "config/access_tables.h"
#include "config/config.h"

namespace orvu::config {
namespace {

constexpr std::string_view kDefaultSuffix = ":default";

// Splits on single spaces and skips empty pieces, so "a  b" gives {"a", "b"}. find returns npos at
// the end, which min clamps to the text's size.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Underscores become dashes for permission ids, so "set_title" gives "set-title". The command
// names themselves keep their underscores.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Escapes the characters that mean something in a pattern, so that the text matches only itself.
std::string escape_glob(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each special character is wrapped in a one-character class: "a*b" becomes "a[*]b".
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Stops at the first pattern that fails to parse and returns its error.
shell::Result<std::vector<GlobPattern>> parse_all(const std::vector<std::string_view>& texts) {
  std::vector<GlobPattern> out;
  for (std::string_view text : texts) {
    auto pattern = parse_glob(text);
    if (!pattern) return pattern.error();
    out.push_back(std::move(pattern.value()));
  }
  return out;
}

std::vector<Manifest> build_manifests() {
  std::vector<Manifest> manifests;
  Manifest core;
  core.key = core_manifest_key();
  core.default_set.assign(core_default_set().begin(), core_default_set().end());
  manifests.push_back(std::move(core));

  for (const ManifestSource& source : manifest_sources()) {
    Manifest manifest;
    manifest.key = source.key;
    // Default commands come first in this list; other commands are appended only after the default
    // set entries are made.
    std::vector<std::string_view> commands = words(source.default_commands);
    for (std::string_view command : commands)
      manifest.default_set.push_back("allow-" + dashed(command));
    for (std::string_view command : words(source.other_commands)) commands.push_back(command);
    for (std::string_view command : commands) {
      // Every command gets both an allow- and a deny- permission, whether or not it is in the
      // default set.
      manifest.permissions.push_back({"allow-" + dashed(command), {std::string(command)}, {}, {}});
      manifest.permissions.push_back({"deny-" + dashed(command), {}, {std::string(command)}, {}});
    }
    manifests.push_back(std::move(manifest));
  }
  return manifests;
}

shell::Status add_scope_permissions(std::vector<Manifest>& manifests) {
  for (const ScopePermissionSource& source : scope_permission_sources()) {
    Manifest* manifest = nullptr;
    for (Manifest& candidate : manifests) {
      // There is no break, so with duplicate keys the last matching manifest receives the
      // permission.
      if (candidate.key == source.manifest) manifest = &candidate;
    }
    if (manifest == nullptr)
      return shell::make_error("no manifest " + std::string(source.manifest));
    auto patterns = parse_all(words(source.allow_urls));
    if (!patterns) return patterns.error();
    Permission permission{std::string(source.id), {}, {}, {}};
    permission.scope.allow = std::move(patterns.value());
    manifest->permissions.push_back(std::move(permission));
    // Only the id is recorded, so resolve later finds it as a local permission of this manifest.
    if (source.in_default_set) manifest->default_set.emplace_back(source.id);
  }
  return {};
}

struct Resolved {
  const Manifest* manifest;
  const Permission* permission;
};

const Manifest* find_manifest(const std::vector<Manifest>& manifests, std::string_view key) {
  for (const Manifest& manifest : manifests) {
    if (manifest.key == key) return &manifest;
  }
  return nullptr;
}

// Resolves "manifest:permission" or "manifest:default" into the permissions it stands for. A
// default set entry without ":" names a permission of the same manifest; one with ":" is a full
// reference (the manifest "core" is made of those).
shell::Status resolve(const std::vector<Manifest>& manifests, std::string_view reference, int depth,
                      std::vector<Resolved>& out) {
  // Depth counts nested default-set references. A chain deeper than four, or a cycle, ends here
  // with an error instead of recursing forever.
  if (depth > 4)
    return shell::make_error("permission sets nested too deeply at " + std::string(reference));
  const bool default_set = reference.ends_with(kDefaultSuffix);
  const size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos)
    return shell::make_error("unknown permission " + std::string(reference));
  // For "x:default" the key is "x". For "a:b:allow-y" the key is everything before the last colon,
  // "a:b", and the id is "allow-y".
  const std::string_view key = default_set
                                   ? reference.substr(0, reference.size() - kDefaultSuffix.size())
                                   : reference.substr(0, colon);
  const Manifest* manifest = find_manifest(manifests, key);
  if (manifest == nullptr) return shell::make_error("unknown permission " + std::string(reference));

  // Looks up an id in this manifest only; the first permission with that id wins.
  const auto add_local = [&](std::string_view id) -> shell::Status {
    for (const Permission& permission : manifest->permissions) {
      if (permission.id == id) {
        out.push_back({manifest, &permission});
        return {};
      }
    }
    return shell::make_error("unknown permission " + std::string(key) + ":" + std::string(id));
  };
  if (!default_set) return add_local(reference.substr(colon + 1));
  for (const std::string& entry : manifest->default_set) {
    shell::Status status = entry.find(':') == std::string::npos
                               ? add_local(entry)
                               : resolve(manifests, entry, depth + 1, out);
    if (!status) return status;
  }
  return {};
}

// Strips a leading "core:", so "core:window" gives "window"; other keys are used unchanged.
std::string_view service_name(std::string_view manifest_key) {
  constexpr std::string_view kCore = "core:";
  return manifest_key.starts_with(kCore) ? manifest_key.substr(kCore.size()) : manifest_key;
}

}  // namespace

// For manifest "core:window" and command "close" the key is "plugin:window|close", the form that
// admitting_grants looks up.
std::string command_key(std::string_view manifest_key, std::string_view command) {
  return "plugin:" + std::string(service_name(manifest_key)) + "|" + std::string(command);
}

shell::Result<AccessPolicy> build_access_policy(std::string_view production_origin) {
  // The remote pattern is the origin taken literally and "/*": the origin must be in the form a
  // page reports it, or no page could ever match. The "*" crosses "/" so that it covers every
  // path, query and fragment; it cannot reach another origin, because the literal part runs up
  // to the "/" that ends the authority ("https://orvu.app.evil.com/", "https://orvu.app@evil.com/"
  // and "https://orvu.app:444/" all differ from it before that "/").
  auto origin = parse_web_address(std::string(production_origin));
  // Accepts only text identical to the parsed address's origin, so anything with a path or written
  // differently is refused.
  if (!origin || origin.value().origin() != production_origin) {
    return shell::make_error("not a web origin: " + std::string(production_origin));
  }
  auto remote = parse_glob(escape_glob(production_origin) + std::string(remote_path_pattern()));
  if (!remote) return remote.error();
  // Both grants share these window patterns. Their web view patterns stay empty, so only window
  // labels can match.
  auto windows = parse_all({granted_window_patterns().begin(), granted_window_patterns().end()});
  if (!windows) return windows.error();

  // Every granted command, and each of the program's own, gets this pair: local pages, then pages
  // of the vendor's origin, in the windows "main" and "mini".
  const std::vector<Grant> pair = {
      Grant{{ContextKind::Local, {}}, windows.value(), {}, std::nullopt},
      Grant{{ContextKind::Remote, std::move(remote.value())}, windows.value(), {}, std::nullopt},
  };
  AccessPolicy policy;
  // Own commands are admitted by the same pair as the granted service commands.
  policy.own_commands = pair;

  policy.manifests = build_manifests();
  // Must follow build_manifests, because scope permissions are appended to manifests that already
  // exist.
  if (shell::Status status = add_scope_permissions(policy.manifests); !status)
    return status.error();

  for (std::string_view reference : granted_permissions()) {
    std::vector<Resolved> resolved;
    if (shell::Status status = resolve(policy.manifests, reference, 0, resolved); !status) {
      return status.error();
    }
    // Resolved holds pointers into policy.manifests, which this loop does not change, so they stay
    // valid.
    for (const auto& [manifest, permission] : resolved) {
      for (const std::string& command : permission->allow_commands) {
        auto& grants = policy.allowed[command_key(manifest->key, command)];
        // Appending means a key granted by several permissions carries the pair more than once;
        // any single match still admits.
        grants.insert(grants.end(), pair.begin(), pair.end());
      }
      for (const std::string& command : permission->deny_commands) {
        auto& grants = policy.denied[command_key(manifest->key, command)];
        grants.insert(grants.end(), pair.begin(), pair.end());
      }
      const UrlScope& scope = permission->scope;
      // Only permissions with a URL scope touch service_scopes; the opener check reads the entry
      // keyed "opener".
      if (!scope.allow.empty() || !scope.deny.empty()) {
        UrlScope& target = policy.service_scopes[std::string(service_name(manifest->key))];
        target.allow.insert(target.allow.end(), scope.allow.begin(), scope.allow.end());
        target.deny.insert(target.deny.end(), scope.deny.begin(), scope.deny.end());
      }
    }
  }
  return policy;
}

}  // namespace orvu::config
