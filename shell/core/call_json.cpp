#include "shell/call_json.h"

namespace shell {
namespace {

// Counts the deepest nesting outside strings, stopping early past the limit, so that a hostile
// body never reaches the parser's or the destructor's recursion.
bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string_view expected_text(ArgKind kind) {
  switch (kind) {
    case ArgKind::Boolean:
      return "a boolean";
    case ArgKind::String:
      return "a string";
    case ArgKind::Integer:
      return "i64";
    case ArgKind::Unsigned:
      return "u64";
    case ArgKind::Number:
      return "f64";
    case ArgKind::Object:
      return "a map";
    case ArgKind::Array:
      return "a sequence";
    case ArgKind::Any:
      return "any value";
  }
  return "a value";
}

bool fits(const nlohmann::json& value, ArgKind kind) {
  switch (kind) {
    case ArgKind::Boolean:
      return value.is_boolean();
    case ArgKind::String:
      return value.is_string();
    case ArgKind::Integer:
      return value.is_number_integer();
    case ArgKind::Unsigned:
      return value.is_number_unsigned();
    case ArgKind::Number:
      return value.is_number();
    case ArgKind::Object:
      return value.is_object();
    case ArgKind::Array:
      return value.is_array();
    case ArgKind::Any:
      return true;
  }
  return false;
}

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view command) {
  const std::string prefix = "invalid args for command `" + std::string(command) + "`: ";
  if (!nesting_within(text, kMaxJsonDepth)) {
    return make_error(prefix + "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return make_error(prefix + "the body is not valid JSON");
  return value;
}

Result<nlohmann::json> parse_call_body(const Invocation& call) {
  const auto* json = std::get_if<JsonBody>(&call.body());
  if (!json) return nlohmann::json();
  // Errors name the command as the argument errors do: without its service's prefix.
  std::string_view service;
  std::string_view command = call.command();
  split_command_key(call.command(), service, command);
  return parse_json_text(json->text, command);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "null";
  }
}

Result<nlohmann::json> required_arg(const nlohmann::json& body, bool bytes,
                                    std::string_view command, std::string_view key, ArgKind kind) {
  if (bytes) {
    return make_error(invalid_args(command, key,
                                   "command " + std::string(command) +
                                       " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  const auto found = body.is_object() ? body.find(key) : body.end();
  if (!body.is_object() || found == body.end()) {
    return make_error(invalid_args(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!fits(*found, kind)) {
    return make_error(invalid_args(command, key,
                                   "invalid type: " + describe_json_value(*found) + ", expected " +
                                       std::string(expected_text(kind))));
  }
  return *found;
}

Result<std::optional<nlohmann::json>> optional_arg(const nlohmann::json& body, bool bytes,
                                                   std::string_view command, std::string_view key,
                                                   ArgKind kind) {
  if (bytes) {
    return make_error(invalid_args(command, key,
                                   "command " + std::string(command) +
                                       " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  if (!body.is_object()) return std::optional<nlohmann::json>();
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::optional<nlohmann::json>();
  if (!fits(*found, kind)) {
    return make_error(invalid_args(command, key,
                                   "invalid type: " + describe_json_value(*found) + ", expected " +
                                       std::string(expected_text(kind))));
  }
  return std::optional<nlohmann::json>(*found);
}

}  // namespace shell
