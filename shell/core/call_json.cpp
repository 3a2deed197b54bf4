/*
 * Turns a page call's JSON body into checked values, and words every failure as an "invalid args"
 * text naming the command and key. parse_call_body first bounds the nesting depth with a plain
 * scan, then parses without exceptions; a call whose body is not JSON reads as null. required_arg
 * and optional_arg look up one key and check it against an ArgKind. A wrong value is described
 * with describe_json_value, which relies on quoted and float_text for strings and floats.
 * required_channel reads a string key and asks the call for the channel it names.
 */
#include "shell/call_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
      // With limit 2, the text [[[ fails at its third bracket, before the rest is read.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The wording of the expected type in error texts; the number kinds give their width (i64, u64,
// f64) rather than a phrase.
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
  // Reached only for a value outside the enumerators.
  return "a value";
}

// Quoted with the escapes that keep the text on one line and unambiguous: backslash, double
// quote, the usual control escapes and \u{..} for the other control characters.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Bytes of 0x80 and above pass through unchanged, so multi-byte UTF-8 stays intact; 0x7f
        // is escaped with the other controls.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}",
                        static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The shortest digits that read back as the same number, written out positionally (never with an
// exponent; zeros fill up to the decimal point), with ".0" added when there is no decimal point:
// 1.5 -> 1.5, 100 -> 100.0, -0 -> -0.0, 1e-7 -> 0.0000001, 1e300 -> 1, 300 zeros and .0.
// Infinities and NaN cannot come from JSON text; they print as inf, -inf and NaN.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Scientific form with no precision gives the shortest round-tripping digits, with one digit
  // before the point: 1234.5 gives 1.2345e+03.
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // On a conversion failure, this falls back to to_string's fixed six-decimal form.
  if (error != std::errc()) return std::to_string(value);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  // The mantissa digits without sign and point: 1.2345e+03 gives 12345.
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // Skips the 'e' and a '+' sign; a '-' is left for from_chars to read, so e-07 gives -7.
  const std::string_view exponent_text = text.substr(e + (text[e + 1] == '+' ? 2 : 1));
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // For 1.2345e+03 the exponent is 3, point is 4 and count is 5, so the last branch gives 1234.5.
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  // For 1e-07 point is -6, giving "0.", six zeros, then 1.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<size_t>(point - count), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  return out;
}

// In nlohmann, is_number_integer is also true for unsigned values, so Integer accepts both, while
// Unsigned accepts only what the parser stored as unsigned (non-negative integer literals). Number
// accepts integers as well as floats.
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
  // The depth check runs before parsing, so deep input is refused without building a tree; with
  // exceptions off, bad text yields a discarded value instead of a throw.
  if (!nesting_within(text, kMaxJsonDepth)) {
    return make_error(prefix + "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return make_error(prefix + "the body is not valid JSON");
  return value;
}

Result<nlohmann::json> parse_call_body(const Invocation& call) {
  const auto* json = std::get_if<JsonBody>(&call.body());
  // Any body that is not JSON reads as null; the readers are told about bytes separately and
  // report it per key.
  if (!json) return nlohmann::json();
  // Errors name the command as the argument errors do: without its service's prefix.
  std::string_view service;
  std::string_view command = call.command();
  // For a key without the plugin prefix, split_command_key returns before assigning, so the whole
  // name is kept.
  split_command_key(call.command(), service, command);
  return parse_json_text(json->text, command);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

// Strings are shown quoted and escaped and numbers in backticks; containers are named by kind only
// and never printed. For example, 1.5 gives floating point `1.5`.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  // Discarded values fall through to this text.
  return "unit value";
}

Result<nlohmann::json> required_arg(const nlohmann::json& body, bool bytes,
                                    std::string_view command, std::string_view key, ArgKind kind) {
  // A bytes body has no keys, so every required key fails with this text before the body is looked
  // at.
  if (bytes) {
    return make_error(invalid_args(command, key,
                                   "command " + std::string(command) +
                                       " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  // A body that is not an object, such as null from a non-JSON call or an array, counts as missing
  // every key.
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
  // Unlike required_arg, a non-object body simply means the argument is absent.
  if (!body.is_object()) return std::optional<nlohmann::json>();
  const auto found = body.find(key);
  // An explicit null is treated like an absent key, so a page may send null for any optional
  // argument; a wrong non-null type is still an error.
  if (found == body.end() || found->is_null()) return std::optional<nlohmann::json>();
  if (!fits(*found, kind)) {
    return make_error(invalid_args(command, key,
                                   "invalid type: " + describe_json_value(*found) + ", expected " +
                                       std::string(expected_text(kind))));
  }
  return std::optional<nlohmann::json>(*found);
}

Result<std::shared_ptr<Channel>> required_channel(Invocation& call, const nlohmann::json& body,
                                                  bool bytes, std::string_view command,
                                                  std::string_view key) {
  auto reference = required_arg(body, bytes, command, key, ArgKind::String);
  if (!reference) return reference.error();
  // The string is a reference that the call resolves; an empty pointer back is reported as not a
  // channel.
  std::shared_ptr<Channel> channel = call.channel(reference.value().get<std::string>());
  if (!channel) return make_error(invalid_args(command, key, "expected a channel"));
  return channel;
}

}  // namespace shell
