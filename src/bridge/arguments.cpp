/*
 * Decodes the typed arguments of the program's own commands by delegating to the shell's
 * required_arg and optional_arg, so lookups and error texts match the shell services. Each public
 * reader calls read with its kind, then converts the checked JSON to a C++ value.
 */
#include "bridge/arguments.h"

#include "shell/call_json.h"

namespace orvu::bridge {
namespace {

// The program's commands read their arguments as the shell's services do, with the same texts.
shell::Result<std::optional<nlohmann::json>> read(const Body& body, std::string_view command,
                                                  std::string_view key, shell::ArgKind kind,
                                                  bool required) {
  // A bytes body carries no JSON, so an empty json object is passed instead. The flag json ==
  // nullptr tells the shell helper that the body was bytes.
  const auto* json = std::get_if<nlohmann::json>(&body);
  const nlohmann::json none;
  const nlohmann::json& object = json ? *json : none;
  if (required) {
    // Wrapped in optional so both paths share one return type; on the required path a value is
    // always present.
    auto value = shell::required_arg(object, json == nullptr, command, key, kind);
    if (!value) return value.error();
    return std::optional<nlohmann::json>(std::move(value.value()));
  }
  return shell::optional_arg(object, json == nullptr, command, key, kind);
}

}  // namespace

std::string describe_found(const nlohmann::json& value) { return shell::describe_json_value(value); }

shell::Result<bool> read_required_bool(const Body& body, std::string_view command,
                                       std::string_view key) {
  auto value = read(body, command, key, shell::ArgKind::Boolean, true);
  if (!value) return value.error();
  return value.value()->get<bool>();
}

shell::Result<std::string> read_required_string(const Body& body, std::string_view command,
                                                std::string_view key) {
  auto value = read(body, command, key, shell::ArgKind::String, true);
  if (!value) return value.error();
  return value.value()->get<std::string>();
}

shell::Result<std::optional<std::string>> read_optional_string(const Body& body,
                                                               std::string_view command,
                                                               std::string_view key) {
  auto value = read(body, command, key, shell::ArgKind::String, false);
  if (!value) return value.error();
  // An absent key or JSON null gives no string, not an error.
  if (!value.value()) return std::optional<std::string>();
  return std::optional<std::string>(value.value()->get<std::string>());
}

}  // namespace orvu::bridge
