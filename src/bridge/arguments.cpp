#include "bridge/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvu::bridge {
namespace {

std::string invalid_args(std::string_view command, std::string_view key,
                         const std::string& detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + detail;
}

std::string missing_key(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return invalid_args(command, key,
                      "command " + std::string(command) + " expected a value for key " +
                          std::string(key) + " but the IPC call used a bytes payload");
}

std::string wrong_type(std::string_view command, std::string_view key, const nlohmann::json& found,
                       std::string_view expected) {
  return invalid_args(
      command, key,
      "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

// The value under the key, null when there is none; the error when the body is bytes.
shell::Result<const nlohmann::json*> lookup(const Body& body, std::string_view command,
                                            std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&body);
  if (json == nullptr) return shell::make_error(bytes_payload(command, key));
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto found = json->find(key);
  return found == json->end() ? nullptr : &*found;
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
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return std::to_string(value);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e + (text[e + 1] == '+' ? 2 : 1));
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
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

}  // namespace

std::string describe_found(const nlohmann::json& value) {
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
  return "unit value";
}

shell::Result<bool> read_required_bool(const Body& body, std::string_view command,
                                       std::string_view key) {
  auto found = lookup(body, command, key);
  if (!found) return found.error();
  const nlohmann::json* value = found.value();
  if (value == nullptr) return shell::make_error(missing_key(command, key));
  if (!value->is_boolean()) return shell::make_error(wrong_type(command, key, *value, "a boolean"));
  return value->get<bool>();
}

shell::Result<std::string> read_required_string(const Body& body, std::string_view command,
                                                std::string_view key) {
  auto found = lookup(body, command, key);
  if (!found) return found.error();
  const nlohmann::json* value = found.value();
  if (value == nullptr) return shell::make_error(missing_key(command, key));
  if (!value->is_string()) return shell::make_error(wrong_type(command, key, *value, "a string"));
  return value->get<std::string>();
}

shell::Result<std::optional<std::string>> read_optional_string(const Body& body,
                                                               std::string_view command,
                                                               std::string_view key) {
  auto found = lookup(body, command, key);
  if (!found) return found.error();
  const nlohmann::json* value = found.value();
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return shell::make_error(wrong_type(command, key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace orvu::bridge
