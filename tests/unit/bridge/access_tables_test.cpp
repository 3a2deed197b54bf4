/*
 * Cross-checks the compact access tables behind test_policy against kGranted, a listing of
 * manifests and commands written out on its own. The checks cover the allowed keys, each
 * manifest's permissions and default set, the rule that every allow permission has a deny twin,
 * the shape of every grant, and the opener's URL scope. The counts 129, 17 and 395 pin the table
 * sizes, so adding or removing an entry fails here until both sides agree. build_access_policy is
 * also checked for how it validates its origin, and create_config for carrying the policy.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/access_policy.h"
#include "config/config.h"
#include "test_policy.h"

namespace orvu::config {
namespace {

// Splits on any whitespace. Empty text gives an empty vector.
std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Turns a command name into permission-id form, e.g. set_icon becomes set-icon, as in
// allow-set-icon.
std::string dashed(std::string text) {
  for (char& c : text) c = c == '_' ? '-' : c;
  return text;
}

// The granted commands as the product's policy lists them, written out independently of the
// compact tables: manifest, commands, and whether they come through the manifest's default set.
struct Granted {
  // A manifest key such as core:window. The same key can appear twice, once with default-set
  // commands and once without.
  std::string manifest;
  // Space-separated command names, which split breaks apart.
  std::string commands;
  // When false, the commands are granted one by one and are kept out of the manifest's default
  // set.
  bool through_default_set;
};

const std::vector<Granted> kGranted = {
    {"core:app",
     "bundle_type identifier name register_listener remove_listener version shell_version", true},
    {"core:event", "emit emit_to listen unlisten", true},
    {"core:image", "from_bytes from_path new rgba size", true},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     true},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     true},
    {"core:resources", "close", true},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     true},
    {"core:webview", "get_all_webviews internal_toggle_devtools webview_position webview_size",
     true},
    {"core:webview", "set_webview_zoom", false},
    {"core:window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
     "is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor theme title",
     true},
    {"core:window", "close hide set_focus show start_dragging", false},
    {"dialog", "ask confirm message open save", true},
    {"global-shortcut", "is_registered register unregister", false},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show",
     true},
    {"opener", "open_url reveal_item_in_dir", true},
    {"process", "exit restart", true},
    {"updater", "check download download_and_install install", true},
    {"window-state", "filename restore_state save_window_state", true},
};

const AccessPolicy& policy() { return testing::test_policy(); }

// Returns nullptr when no manifest has the key.
const Manifest* manifest(const std::string& key) {
  for (const Manifest& m : policy().manifests) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

TEST(AccessTables, HoldExactlyTheGrantedKeys) {
  // Each manifest and command pair becomes a policy key through command_key. The checks below show
  // that core:window with close gives plugin:window|close.
  std::set<std::string> expected;
  for (const Granted& granted : kGranted) {
    for (const std::string& command : split(granted.commands))
      expected.insert(command_key(granted.manifest, command));
  }
  std::set<std::string> actual;
  for (const auto& [key, grants] : policy().allowed) actual.insert(key);
  EXPECT_EQ(actual.size(), 129u);
  EXPECT_EQ(actual, expected);
  // The product policy denies nothing. The deny test in the access-check tests adds its own entry.
  EXPECT_TRUE(policy().denied.empty());
  EXPECT_TRUE(actual.count("plugin:window|close"));
  EXPECT_TRUE(actual.count("plugin:global-shortcut|register"));
  for (const char* refused :
       {"plugin:window|set_size", "plugin:window|maximize", "plugin:window|center",
        "plugin:window|create", "plugin:webview|create_webview", "plugin:opener|open_path",
        "plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister_all"}) {
    EXPECT_FALSE(actual.count(refused)) << refused;
  }
}

TEST(AccessTables, ManifestsHoldTheirPermissionsAndDefaultSets) {
  // The 17 manifests hold 395 permissions between them.
  ASSERT_EQ(policy().manifests.size(), 17u);
  size_t permissions = 0;
  for (const Manifest& m : policy().manifests) permissions += m.permissions.size();
  EXPECT_EQ(permissions, 395u);

  const Manifest* core = manifest("core");
  ASSERT_NE(core, nullptr);
  // The core manifest has no permissions of its own. Its default set only names the default sets
  // of the core sub-manifests.
  EXPECT_TRUE(core->permissions.empty());
  EXPECT_EQ(core->default_set,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));

  std::map<std::string, std::set<std::string>> expected_defaults;
  for (const Manifest& m : policy().manifests) {
    // Every non-core manifest gets an entry even when no command reaches it, so global-shortcut is
    // expected to have an empty default set.
    if (m.key != "core") expected_defaults[m.key];
  }
  for (const Granted& granted : kGranted) {
    if (!granted.through_default_set) continue;
    for (const std::string& command : split(granted.commands)) {
      expected_defaults[granted.manifest].insert("allow-" + dashed(command));
    }
  }
  // allow-default-urls names no command (the next test checks this), so it is added to the
  // opener's default set by hand.
  expected_defaults["opener"].insert("allow-default-urls");
  for (const auto& [key, ids] : expected_defaults) {
    const Manifest* m = manifest(key);
    ASSERT_NE(m, nullptr) << key;
    EXPECT_EQ(std::set<std::string>(m->default_set.begin(), m->default_set.end()), ids) << key;
    // Converting to a set hides repeats, so comparing sizes catches a default entry that is listed
    // twice.
    EXPECT_EQ(m->default_set.size(), ids.size()) << key << " has a repeated default entry";
  }
  EXPECT_TRUE(manifest("global-shortcut")->default_set.empty());
}

TEST(AccessTables, EveryCommandPermissionHasItsDenyTwin) {
  for (const Manifest& m : policy().manifests) {
    std::set<std::string> ids;
    for (const Permission& p : m.permissions) {
      EXPECT_TRUE(ids.insert(p.id).second) << m.key << " repeats " << p.id;
      if (p.id == "allow-default-urls") {
        EXPECT_TRUE(p.allow_commands.empty() && p.deny_commands.empty());
        continue;
      }
      // Every other permission names exactly one command, either allowed or denied, and its id is
      // derived from that command, e.g. deny_commands {set_icon} gives deny-set-icon.
      ASSERT_EQ(p.allow_commands.size() + p.deny_commands.size(), 1u) << p.id;
      const bool allow = !p.allow_commands.empty();
      const std::string& command = allow ? p.allow_commands[0] : p.deny_commands[0];
      EXPECT_EQ(p.id, (allow ? "allow-" : "deny-") + dashed(command));
    }
    for (const std::string& id : ids) {
      if (id.starts_with("allow-") && id != "allow-default-urls") {
        // substr(6) drops the "allow-" prefix, so allow-close must be matched by deny-close.
        EXPECT_TRUE(ids.count("deny-" + id.substr(6))) << id;
      }
    }
  }
}

TEST(AccessTables, EveryKeyCarriesTheLocalAndRemotePairOnceOrTwice) {
  const std::set<std::string> doubled = {"plugin:event|emit", "plugin:event|listen",
                                         "plugin:window|is_visible"};
  for (const auto& [key, grants] : policy().allowed) {
    ASSERT_EQ(grants.size(), doubled.count(key) ? 4u : 2u) << key;
    for (size_t i = 0; i < grants.size(); ++i) {
      const Grant& grant = grants[i];
      EXPECT_EQ(grant.context.kind, i % 2 == 0 ? ContextKind::Local : ContextKind::Remote) << key;
      if (grant.context.kind == ContextKind::Remote) {
        EXPECT_EQ(grant.context.url.text, "https://orvu.app/*");
      }
      ASSERT_EQ(grant.windows.size(), 2u);
      EXPECT_EQ(grant.windows[0].text, "main");
      EXPECT_EQ(grant.windows[1].text, "mini");
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_FALSE(grant.scope_id.has_value());
    }
  }
  // Index 1 is the Remote entry of the two own-command grants.
  ASSERT_EQ(policy().own_commands.size(), 2u);
  EXPECT_EQ(policy().own_commands[1].context.url.text, "https://orvu.app/*");
}

TEST(AccessTables, OpenerScopeIsTheFourUrlPatterns) {
  ASSERT_EQ(policy().service_scopes.size(), 1u);
  const UrlScope& scope = policy().service_scopes.at("opener");
  std::vector<std::string> patterns;
  for (const GlobPattern& p : scope.allow) patterns.push_back(p.text);
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scope.deny.empty());
}

TEST(AccessPolicyCreation, FailsOnAnOriginThatIsNoOrigin) {
  // Refused forms: no scheme, a path, an explicit port, a trailing slash, an upper-case host, a
  // user part and the empty string. The origin must already be in its exact serialised form.
  for (const char* origin :
       {"orvu.app", "https://orvu.app/app", "https://orvu.app:443", "https://orvu.app/",
        "https://ORVU.app", "https://user@orvu.app", ""}) {
    EXPECT_FALSE(build_access_policy(origin)) << origin;
  }
}

TEST(AccessPolicyCreation, TakesTheOriginLiterally) {
  auto policy = build_access_policy("https://[::1]:8443");
  ASSERT_TRUE(policy) << policy.error().message;
  const GlobPattern& remote = policy.value().own_commands[1].context.url;
  EXPECT_TRUE(glob_matches(remote, "https://[::1]:8443/app/"));
  EXPECT_FALSE(glob_matches(remote, "https://1:8443/app/"));
}

TEST(AccessPolicyCreation, IsPartOfTheConfiguration) {
  // create_config builds the same policy, so its counts match the tables above.
  const Config config = create_config();
  EXPECT_EQ(config.access.allowed.size(), 129u);
  EXPECT_EQ(config.access.own_commands.size(), 2u);
}

}  // namespace
}  // namespace orvu::config
