// The fixed configuration value the program is built from: identity, the main window, the web
// addresses, the content policy, the shell switches, the icons and the updater's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/access_policy.h"
#include "shell/builder.h"
#include "shell/window.h"

namespace orvu::config {

// An address split into the parts the program compares; parsing fails on anything that is not
// an absolute web address.
struct WebAddress {
  std::string text;
  std::string scheme;
  std::string host;
  int port = 0;  // the scheme's default when the address names none
  std::string path;

  std::string origin() const;
};

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string name;
};

struct MainWindowDefinition {
  std::string label;
  std::string page;  // "index.html": the address in effect, unchanged
  shell::LogicalSize inner_size;
  shell::LogicalSize min_inner_size;
  std::string title;
  bool overlay_title_bar = false;
  bool visible = false;
  bool focused = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool drag_drop = true;
  bool link_preview = true;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowDefinition main_window;
  std::string content_security_policy;
  WebAddress development_address;
  WebAddress production_address;
  bool development_build = false;
  bool private_window_interfaces = true;
  bool global_script_interface = true;
  std::vector<std::string> icons;
  nlohmann::json service_settings;  // {"updater": {"endpoints": [...], "pubkey": "..."}}
  PackageInfo package;
  shell::Icon default_window_icon;
  AccessPolicy access;

  const WebAddress& content_address() const {
    return development_build ? development_address : production_address;
  }
};

// Builds the whole value. Throws when one of its parses fails; start-up treats that as fatal.
Config create_config();

// The production address without its trailing slash: the vendor's origin followed by "/app".
std::string web_app_base_url();

// What the shell needs of the configuration to build the application.
shell::AppConfig shell_config(const Config& config);

// Parsers used while creating the value; exposed for the updater and for tests.
shell::Result<WebAddress> parse_web_address(const std::string& text);
shell::Result<SemanticVersion> parse_semantic_version(const std::string& text);

}  // namespace orvu::config
