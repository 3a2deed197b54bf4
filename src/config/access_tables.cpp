/*
 * Keeps the policy's source tables as constant arrays in an unnamed namespace and hands each out
 * through an accessor, so callers see only spans and views. These point at static storage and stay
 * valid for the whole run. The manifest table supplies the commands, the scope table the opener's
 * address permission, and the grant tables say which permission references are granted and to
 * which window labels.
 */
#include "config/access_tables.h"

namespace orvu::config {
namespace {

// Each entry gives the manifest key, the commands in its default set, then the rest; an empty
// field means none of that kind. Names are separated by single blanks, and a long field split into
// adjacent literals is joined into one string, so each piece needs its trailing blank.
// "global-shortcut" has no default commands, and kGranted lists only three of its allow-
// permissions, so register_all and unregister_all are not among the grants.
constexpr ManifestSource kManifests[] = {
    {"core:app",
     "bundle_type identifier name register_listener remove_listener shell_version version",
     "app_hide app_show default_window_icon fetch_data_store_identifiers remove_data_store "
     "set_app_theme set_dock_visibility"},
    {"core:event", "emit emit_to listen unlisten", ""},
    {"core:image", "from_bytes from_path new rgba size", ""},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     ""},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     ""},
    {"core:resources", "close", ""},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     ""},
    {"core:webview", "get_all_webviews internal_toggle_devtools webview_position webview_size",
     "clear_all_browsing_data create_webview create_webview_window print reparent "
     "set_webview_auto_resize set_webview_background_color set_webview_focus set_webview_position "
     "set_webview_size set_webview_zoom webview_close webview_hide webview_show"},
    {"core:window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
     "is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor theme title",
     "center close create destroy hide maximize minimize request_user_attention "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count set_badge_label "
     "set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable "
     "set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
     "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow "
     "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces show start_dragging start_resize_dragging "
     "toggle_maximize unmaximize unminimize"},
    {"dialog", "ask confirm message open save", ""},
    {"global-shortcut", "", "is_registered register register_all unregister unregister_all"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show",
     ""},
    {"opener", "open_url reveal_item_in_dir", "open_path"},
    {"process", "exit restart", ""},
    {"updater", "check download download_and_install install", ""},
    {"window-state", "filename restore_state save_window_state", ""},
};

constexpr ScopePermissionSource kScopePermissions[] = {
    {"opener", "allow-default-urls", "mailto:* tel:* http://* https://*", true},
};

// Core's default set holds only references to the core manifests' own default sets, so granting
// "core:default" pulls in the default commands of all nine core manifests.
constexpr std::string_view kCoreDefaultSet[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The event and is_visible permissions are also granted on their own, on top of the core
// default sets; the doubled grants are harmless.
constexpr std::string_view kGranted[] = {
    "core:default",
    "core:event:allow-emit",
    "core:event:allow-listen",
    "core:window:allow-is-visible",
    "core:webview:allow-set-webview-zoom",
    "core:window:allow-close",
    "core:window:allow-hide",
    "core:window:allow-set-focus",
    "core:window:allow-show",
    "core:window:allow-start-dragging",
    "dialog:default",
    "global-shortcut:allow-is-registered",
    "global-shortcut:allow-register",
    "global-shortcut:allow-unregister",
    "notification:default",
    "opener:default",
    "process:default",
    "updater:default",
    "window-state:default",
};

// Labels used as patterns with no wildcards, so they match only windows labelled exactly "main" or
// "mini"; "main" is the label create_config gives the main window.
constexpr std::string_view kWindowPatterns[] = {"main", "mini"};

}  // namespace

std::span<const ManifestSource> manifest_sources() { return kManifests; }
std::span<const ScopePermissionSource> scope_permission_sources() { return kScopePermissions; }
std::string_view core_manifest_key() { return "core"; }
std::span<const std::string_view> core_default_set() { return kCoreDefaultSet; }
std::span<const std::string_view> granted_permissions() { return kGranted; }
std::span<const std::string_view> granted_window_patterns() { return kWindowPatterns; }
std::string_view remote_path_pattern() { return "/*"; }

}  // namespace orvu::config
