// Reading a call's JSON body and its arguments, for the shell's services and the program alike:
// one parser with a nesting limit, and typed readers with the error texts pages receive.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/invocation.h"
#include "shell/result.h"

namespace shell {

inline constexpr size_t kMaxJsonDepth = 512;

// The body as JSON. Fails on malformed text and on nesting deeper than kMaxJsonDepth, with
// "invalid args for command `<command>`: ..."; a bytes body is null here (its absence of keys is
// reported by the readers).
Result<nlohmann::json> parse_call_body(const Invocation& call);
Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view command);

enum class ArgKind { Boolean, String, Integer, Unsigned, Number, Object, Array, Any };

// "invalid args `<key>` for command `<command>`: <detail>", as the program's own commands word it.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);
// string "x", integer `5`, floating point `1.5`, boolean `true`, null, sequence, map.
std::string describe_json_value(const nlohmann::json& value);

// A required argument: missing key or wrong type is an error. `bytes` says the call carried a
// bytes body.
Result<nlohmann::json> required_arg(const nlohmann::json& body, bool bytes,
                                    std::string_view command, std::string_view key, ArgKind kind);
// An optional argument: absent or null is no value.
Result<std::optional<nlohmann::json>> optional_arg(const nlohmann::json& body, bool bytes,
                                                   std::string_view command, std::string_view key,
                                                   ArgKind kind);

// A channel the page passed under `key`: missing key or wrong type as required_arg words it, and
// "expected a channel" for a string that names none.
Result<std::shared_ptr<Channel>> required_channel(Invocation& call, const nlohmann::json& body,
                                                  bool bytes, std::string_view command,
                                                  std::string_view key);

}  // namespace shell
