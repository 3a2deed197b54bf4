/*
 * Validates the updater section of the configuration and fills placeholders into update-check
 * addresses. Each endpoint is parsed as a web address and must use the https scheme. A missing or
 * null endpoints list is allowed; a missing pubkey is not. fill_placeholders substitutes values as
 * plain text, first in the percent-encoded brace forms and then in the plain ones.
 */
#include "updates/endpoints.h"

#include <cstdio>

#include "config/config.h"

namespace orvu::updates {
namespace {

// Advances past the inserted text, so a replacement that contains from is not scanned again and
// cannot loop.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

shell::Result<UpdaterSettings> read_updater_settings(const nlohmann::json& updater) {
  UpdaterSettings settings;
  if (!updater.is_object())
    return shell::make_error("invalid type: expected a map of updater settings");
  if (const auto it = updater.find("endpoints"); it != updater.end() && !it->is_null()) {
    if (!it->is_array()) return shell::make_error("invalid type: `endpoints` must be a sequence");
    for (const auto& endpoint : *it) {
      if (!endpoint.is_string())
        return shell::make_error("invalid type: an endpoint must be a string");
      const std::string text = endpoint.get<std::string>();
      auto address = config::parse_web_address(text);
      // A parse failure keeps the address parser's own message.
      if (!address) return shell::make_error(address.error().message);
      if (address.value().scheme != "https") {
        return shell::make_error(
            "The configured updater endpoint must use a secure protocol like `https`.");
      }
      settings.endpoints.push_back(text);
    }
  }
  // A pubkey that is not a string is reported as missing, the same as an absent one.
  if (const auto it = updater.find("pubkey"); it != updater.end() && it->is_string()) {
    settings.pubkey = it->get<std::string>();
  } else {
    return shell::make_error("missing field `pubkey`");
  }
  return settings;
}

std::string encode_version(const std::string& version) {
  std::string out;
  for (unsigned char c : version) {
    if (c == '+') {
      out += "%2B";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[4];
      (void)std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string fill_placeholders(const std::string& endpoint, const PlaceholderValues& values) {
  const std::pair<const char*, std::string> table[] = {
      {"current_version", encode_version(values.current_version)},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundle_type},
  };
  std::string text = endpoint;
  for (const auto& [name, value] : table) {
    // Only all-uppercase or all-lowercase encodings match, for example %7B%7Barch%7D%7D or
    // %7b%7barch%7d%7d.
    replace_all(text, std::string("%7B%7B") + name + "%7D%7D", value);
    replace_all(text, std::string("%7b%7b") + name + "%7d%7d", value);
  }
  // Plain {{name}} forms are replaced only after every encoded form, in the table's order.
  for (const auto& [name, value] : table) replace_all(text, std::string("{{") + name + "}}", value);
  return text;
}

}  // namespace orvu::updates
