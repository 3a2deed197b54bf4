/*
 * Assembles the program's fixed configuration, along with the strict address and version parsers
 * it relies on. create_config fills in identity, window, addresses, content policy, updater
 * settings, package data and access policy. Each fallible parse passes through must, so a failure
 * throws with a label naming the step. shell_config then maps a finished Config onto the smaller
 * settings the shell consumes, picking the development or production address by the build flag.
 */
#include "config/config.h"

#include <charconv>
#include <stdexcept>

#include "config/vendor.h"

namespace orvu::config {
namespace {

// Raw 32 by 32 RGBA pixels for the default window icon, compiled in; create_config copies them
// into the icon's pixel vector.
const uint8_t kWindowIconRgba[] = {
#include "icons/32x32.rgba.inc"
};

// Walks back from the end to each earlier dot, appending labels in reverse: "app.example.com"
// becomes "com.example.app". An empty domain yields an empty string, and empty labels are kept, so
// "a..b" gives "b..a".
std::string reversed_domain(const std::string& domain) {
  std::string result;
  size_t end = domain.size();
  while (end > 0) {
    size_t dot = domain.rfind('.', end - 1);
    size_t begin = dot == std::string::npos ? 0 : dot + 1;
    if (!result.empty()) result += '.';
    result += domain.substr(begin, end - begin);
    if (dot == std::string::npos) break;
    end = dot;
  }
  return result;
}

// Documents, scripts, styles, images and fonts may come from the app itself and the production and
// preview origins. Scripts may also compile WebAssembly, styles may be inline, and images and
// fonts may use data: addresses. Network requests may go only to the app, the API origin and https
// subdomains of two vendor domains.
std::string content_security_policy() {
  const std::string prod = vendor::kProductionOrigin;
  const std::string preview = vendor::kPreviewOrigin;
  const std::string site = "'self' " + prod + " " + preview;
  return "default-src " + site + "; script-src " + site + " 'wasm-unsafe-eval'; connect-src 'self' " +
         vendor::kApiOrigin + " https://*." + vendor::kTursoDomain + " https://*." +
         vendor::kSentryDomain + "; style-src " + site + " 'unsafe-inline'; img-src " + site +
         " data:; font-src " + site + " data:";
}

// Unwraps a result, or throws std::runtime_error carrying the step's label and the error message.
template <class T>
T must(shell::Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().message);
  return std::move(result.value());
}

// Accepts only a whole decimal number with no leading zero that fits in 64 bits: "0" and "65535"
// pass, while "", "08" and "12x" fail.
bool parse_number(std::string_view text, uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Each dot-separated part must be non-empty ASCII letters, digits or hyphens, so "a..b" and "a."
// fail. With the flag set, an all-digit part may not start with zero: "rc.01" fails, but "rc.0"
// and "0a" pass.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alnum && c != '-') return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    if (numeric_without_leading_zero && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::string WebAddress::origin() const {
  const bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  return scheme + "://" + host + (default_port ? "" : ":" + std::to_string(port));
}

shell::Result<WebAddress> parse_web_address(const std::string& text) {
  WebAddress address;
  address.text = text;
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return shell::make_error("relative URL without a base");
  address.scheme = text.substr(0, colon);
  for (char& c : address.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return shell::make_error("invalid scheme");
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const size_t host_start = colon + 3;
  const size_t path_start = text.find_first_of("/?#", host_start);
  std::string authority = text.substr(host_start, path_start == std::string::npos
                                                      ? std::string::npos
                                                      : path_start - host_start);
  address.path = path_start == std::string::npos ? "/" : text.substr(path_start);
  if (authority.find('@') != std::string::npos) return shell::make_error("credentials in address");
  // An IPv6 host is bracketed; a port follows the closing bracket.
  const bool bracketed = !authority.empty() && authority.front() == '[';
  const size_t bracket_end = authority.find(']');
  if (bracketed && bracket_end == std::string::npos) return shell::make_error("invalid IPv6 address");
  const size_t port_colon = authority.rfind(':');
  if (port_colon != std::string::npos && (!bracketed || port_colon > bracket_end)) {
    uint64_t port = 0;
    if (!parse_number(authority.substr(port_colon + 1), port) || port > 65535) {
      return shell::make_error("invalid port number");
    }
    address.port = static_cast<int>(port);
    authority.resize(port_colon);
  } else {
    address.port = address.scheme == "https" ? 443 : address.scheme == "http" ? 80 : 0;
  }
  if (authority.empty()) return shell::make_error("empty host");
  // Catches text after the closing bracket that is not a port, such as "[::1]x", where the last
  // colon lies inside the brackets.
  if (bracketed && authority.back() != ']') return shell::make_error("invalid IPv6 address");
  for (size_t i = 0; i < authority.size(); ++i) {
    char& c = authority[i];
    const bool ipv6 = bracketed && (c == ':' || (c == '[' && i == 0) || (c == ']' && i + 1 == authority.size()));
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || ipv6;
    if (!allowed) return shell::make_error("invalid domain character");
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  address.host = authority;
  return address;
}

shell::Result<SemanticVersion> parse_semantic_version(const std::string& text) {
  SemanticVersion version;
  std::string_view rest = text;
  const size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return shell::make_error("invalid build metadata");
    rest = rest.substr(0, plus);
  }
  const size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) {
      return shell::make_error("invalid pre-release identifier");
    }
    rest = rest.substr(0, dash);
  }
  uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return shell::make_error("unexpected version form");
    if (!parse_number(rest.substr(0, dot), *parts[i])) return shell::make_error("invalid version number");
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

std::string web_app_base_url() { return std::string(vendor::kProductionOrigin) + "/app"; }

Config create_config() {
  Config config;
  config.product_name = "Orvu";
  config.version = "0.1.7";
  config.identifier = reversed_domain(vendor::kWebDomain) + ".desktop";

  MainWindowDefinition& window = config.main_window;
  window.label = "main";
  window.page = "index.html";
  window.inner_size = {420, 800};
  window.min_inner_size = {360, 600};
  window.title = "";
  window.overlay_title_bar = true;
  window.visible = false;

  config.content_security_policy = content_security_policy();
  config.development_build = vendor::kDevelopmentBuild;
  // Both addresses are parsed even though only one is used, so a malformed vendor origin stops
  // start-up whatever the build flag.
  config.development_address = must(parse_web_address("http://localhost:3000/app/"), "development address");
  config.production_address =
      must(parse_web_address(std::string(vendor::kProductionOrigin) + "/app/"), "production address");

  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};

  config.service_settings = {
      {"updater",
       {{"endpoints",
         {std::string(vendor::kApiOrigin) + "/api/update/check/{{target}}/{{current_version}}"}},
        {"pubkey", vendor::kUpdaterPubkey}}}};

  config.package.product_name = config.product_name;
  config.package.version = must(parse_semantic_version(config.version), "version");
  config.package.authors = "you";
  config.package.description = "Orvu desktop app";
  config.package.name = "orvu-desktop";
  // Built from the production origin alone, so remote grants cover production pages and not the
  // development address.
  config.access = must(build_access_policy(vendor::kProductionOrigin), "access policy");

  config.default_window_icon = {32, 32, {std::begin(kWindowIconRgba), std::end(kWindowIconRgba)}};
  return config;
}

// The window's page name is not passed on; the loaded address is whichever content address
// development_build selects.
shell::AppConfig shell_config(const Config& config) {
  const MainWindowDefinition& definition = config.main_window;
  shell::WindowSettings main;
  main.label = definition.label;
  // The page "index.html" means the content address itself, with nothing appended.
  main.url = config.content_address().text;
  main.title = definition.title;
  main.inner_size = definition.inner_size;
  main.min_inner_size = definition.min_inner_size;
  main.resizable = definition.resizable;
  main.decorations = definition.decorations;
  main.visible = definition.visible;
  main.focused = definition.focused;
  main.overlay_title_bar = definition.overlay_title_bar;
  return {config.identifier, config.product_name, config.version, {main}, config.default_window_icon};
}

}  // namespace orvu::config
