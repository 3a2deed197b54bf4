/*
 * Checks the relay's text messages and the channel references pages put in bodies, answering
 * anything off-shape with an error or an empty string instead of throwing.
 */
#include "bridge_message.h"

#include <nlohmann/json.hpp>

#include "shell/invocation.h"

namespace shell::gtk {

Result<RelayedMessage> parse_relayed_message(std::string_view text) {
  const size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return make_error("malformed bridge message");
  // Parsing without exceptions gives a discarded value on bad JSON, which fails the array check.
  // Only the text before the first newline is parsed, so the body may itself hold newlines.
  const nlohmann::json head = nlohmann::json::parse(text.substr(0, newline), nullptr, false);
  if (!head.is_array() || head.size() != 5) return make_error("malformed bridge message");
  for (const auto& part : head) {
    if (!part.is_string()) return make_error("malformed bridge message");
  }
  RelayedMessage message{head[0].get<std::string>(), head[1].get<std::string>(),
                         head[2].get<std::string>(), head[3].get<std::string>(),
                         head[4].get<std::string>(), std::string(text.substr(newline + 1))};
  if (message.nonce.empty() || (message.kind != "json" && message.kind != "bytes" &&
                                message.kind != "pull" && message.kind != "batch")) {
    return make_error("malformed bridge message");
  }
  return message;
}

std::string channel_id(std::string_view reference) {
  if (!reference.starts_with(kChannelPrefix)) return {};
  reference.remove_prefix(kChannelPrefix.size());
  // An empty id, more than 15 digits or any non-digit gives empty; "__orvu_channel__:42" gives
  // "42".
  if (reference.empty() || reference.size() > 15) return {};
  for (char c : reference) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(reference);
}

}  // namespace shell::gtk
