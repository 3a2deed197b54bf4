// One call from a page through the command bridge: the command key, its body, who made it (window,
// web view, the origin and address the calling frame stamped on it), the single reply, and the
// channels it passed back to the calling page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/result.h"

namespace shell {

// The body as the page sent it: JSON text, or raw bytes.
struct JsonBody {
  std::string text;
};
struct BytesBody {
  std::vector<uint8_t> bytes;
};
using InvocationBody = std::variant<JsonBody, BytesBody>;

// Messages to the page that passed the channel, in the order sent. Sending to a page that is gone
// is a no-op that reports false.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool send(std::string json) = 0;
  virtual bool is_open() const = 0;
};

// A page: one main document of one web view, from its load until the next load replaces it or the
// web view goes away. Never 0, never reused while the application runs.
using PageId = uint64_t;

// Channels travel in a call's body as the string kChannelPrefix + a number the page chose.
inline constexpr std::string_view kChannelPrefix = "__orvu_channel__:";

class Invocation {
 public:
  virtual ~Invocation() = default;

  // "plugin:<service>|<command>" for a shell service, a plain name for the program's commands.
  virtual const std::string& command() const = 0;
  virtual const InvocationBody& body() const = 0;
  virtual const std::string& window_label() const = 0;
  virtual const std::string& webview_label() const = 0;
  // The calling frame's serialised origin ("https://host[:port]" or "null") and full address,
  // read in that frame by the shell, never taken from anything the page script sets.
  virtual const std::string& origin() const = 0;
  virtual const std::string& address() const = 0;
  // The page the calling frame belongs to; what a page creates through calls is owned by it.
  virtual PageId page_id() const = 0;

  // Exactly one of these, once, from any thread: a JSON value that resolves the page's call, or
  // an error string that rejects it. Later replies are ignored.
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string error) = 0;
  virtual bool replied() const = 0;

  // A channel to the calling page from its reference in the body (kChannelPrefix + number), or
  // null when `reference` is not one.
  virtual std::shared_ptr<Channel> channel(std::string_view reference) = 0;
};

// "Command <key> not found".
std::string command_not_found(std::string_view command);

// Splits "plugin:<service>|<command>"; false for any other form.
bool split_command_key(std::string_view key, std::string_view& service, std::string_view& command);

}  // namespace shell
