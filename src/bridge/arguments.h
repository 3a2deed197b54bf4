// Reading the arguments of the program's own commands from a call's body into typed values, with
// the exact error text a page receives when one cannot be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace orvu::bridge {

// A call whose body was raw bytes rather than JSON.
struct BytesPayload {};

using Body = std::variant<nlohmann::json, BytesPayload>;

// Absent key: error for the required kinds, no value for the optional one. A body that is not a
// JSON object has no keys. JSON null is no value for the optional kind and a wrong type for the
// required ones.
shell::Result<bool> read_required_bool(const Body& body, std::string_view command,
                                       std::string_view key);
shell::Result<std::string> read_required_string(const Body& body, std::string_view command,
                                                std::string_view key);
shell::Result<std::optional<std::string>> read_optional_string(const Body& body,
                                                               std::string_view command,
                                                               std::string_view key);

// How a value is named in a wrong-type error: string "x", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe_found(const nlohmann::json& value);

}  // namespace orvu::bridge
