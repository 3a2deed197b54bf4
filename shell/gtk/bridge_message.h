// The form of the messages the bridge's relay sends: the calling frame's stamp on the first line,
// the body after it; and the channel references pages pass in bodies.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::gtk {

// The first line of a relayed message: [nonce, origin, address, kind, command]; the body follows.
struct RelayedMessage {
  std::string nonce;
  std::string origin;
  std::string address;
  std::string kind;  // "json", "bytes", "batch" (several calls, a JSON array of [kind, command,
                     // body]) or "pull"
  std::string command;
  std::string body;
};
Result<RelayedMessage> parse_relayed_message(std::string_view text);

// Channel reference "__orvu_channel__:<digits>" -> the digits, or empty.
std::string channel_id(std::string_view reference);

}  // namespace shell::gtk
