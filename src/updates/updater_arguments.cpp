/*
 * Turns each updater command's call body into typed options, returning at the first bad argument
 * with an invalid-args text that names the command and field. shell::optional_arg and required_arg
 * check each field's JSON kind first, so the later get calls read values already known to have the
 * right type. The helpers are shared by check, download and install.
 */
#include "updates/updater_arguments.h"

#include "shell/call_json.h"

namespace orvu::updates {
namespace {

using shell::ArgKind;

// Absent headers give nullopt rather than an empty list, so download can tell "not given" from
// "none".
shell::Result<std::optional<Headers>> optional_headers(const nlohmann::json& body, bool bytes,
                                                       std::string_view command) {
  auto value = shell::optional_arg(body, bytes, command, "headers", ArgKind::Array);
  if (!value) return value.error();
  if (!value.value()) return std::optional<Headers>();
  auto headers = read_headers(*value.value(), command);
  if (!headers) return headers.error();
  return std::optional<Headers>(std::move(headers.value()));
}

shell::Result<std::optional<uint64_t>> optional_timeout(const nlohmann::json& body, bool bytes,
                                                        std::string_view command) {
  auto value = shell::optional_arg(body, bytes, command, "timeout", ArgKind::Unsigned);
  if (!value) return value.error();
  if (!value.value()) return std::optional<uint64_t>();
  return std::optional<uint64_t>(value.value()->get<uint64_t>());
}

shell::Result<uint64_t> required_handle(const nlohmann::json& body, bool bytes,
                                        std::string_view command, std::string_view key) {
  auto value = shell::required_arg(body, bytes, command, key, ArgKind::Unsigned);
  if (!value) return value.error();
  return value.value().get<uint64_t>();
}

}  // namespace

// Example: [["X-Token","a"],["X-Token","b"]] gives both pairs in order, duplicates kept;
// [["X-Token"]] rejects the whole call, describing the bad pair.
shell::Result<Headers> read_headers(const nlohmann::json& value, std::string_view command) {
  if (!value.is_array()) {
    return shell::make_error(shell::invalid_args(
        command, "headers",
        "invalid type: " + shell::describe_json_value(value) + ", expected a sequence"));
  }
  Headers headers;
  for (const nlohmann::json& pair : value) {
    // The size check comes before pair[0] and pair[1] are read, so a short pair is never indexed.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return shell::make_error(
          shell::invalid_args(command, "headers",
                              "invalid value: " + shell::describe_json_value(pair) +
                                  ", expected a [name, value] pair of strings"));
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// Unlike download, an absent headers field leaves the empty default list here, since check has no
// earlier headers to keep.
shell::Result<CheckOptions> read_check_arguments(const nlohmann::json& body, bool bytes) {
  constexpr std::string_view command = "check";
  CheckOptions options;
  auto headers = optional_headers(body, bytes, command);
  if (!headers) return headers.error();
  if (headers.value()) options.headers = std::move(*headers.value());
  auto timeout = optional_timeout(body, bytes, command);
  if (!timeout) return timeout.error();
  options.timeout_ms = timeout.value();
  auto proxy = shell::optional_arg(body, bytes, command, "proxy", ArgKind::String);
  if (!proxy) return proxy.error();
  if (proxy.value()) options.proxy = proxy.value()->get<std::string>();
  auto target = shell::optional_arg(body, bytes, command, "target", ArgKind::String);
  if (!target) return target.error();
  if (target.value()) options.target = target.value()->get<std::string>();
  auto downgrades = shell::optional_arg(body, bytes, command, "allowDowngrades", ArgKind::Boolean);
  if (!downgrades) return downgrades.error();
  // An absent allowDowngrades means false; a present one must be a boolean and is used as given.
  options.allow_downgrades = downgrades.value() && downgrades.value()->get<bool>();
  return options;
}

// The command is passed in so that errors name either "download" or "download_and_install".
shell::Result<DownloadArguments> read_download_arguments(const nlohmann::json& body, bool bytes,
                                                         std::string_view command) {
  DownloadArguments arguments;
  auto rid = required_handle(body, bytes, command, "rid");
  if (!rid) return rid.error();
  arguments.rid = rid.value();
  auto channel = shell::required_arg(body, bytes, command, "onEvent", ArgKind::String);
  if (!channel) return channel.error();
  // Only the reference string is kept; the service resolves it to a channel later.
  arguments.on_event = channel.value().get<std::string>();
  auto headers = optional_headers(body, bytes, command);
  if (!headers) return headers.error();
  arguments.options.headers = std::move(headers.value());
  auto timeout = optional_timeout(body, bytes, command);
  if (!timeout) return timeout.error();
  arguments.options.timeout_ms = timeout.value();
  return arguments;
}

// updateRid is the handle check returned, bytesRid the one download returned.
shell::Result<InstallArguments> read_install_arguments(const nlohmann::json& body, bool bytes) {
  constexpr std::string_view command = "install";
  InstallArguments arguments;
  auto update = required_handle(body, bytes, command, "updateRid");
  if (!update) return update.error();
  arguments.update_rid = update.value();
  auto package = required_handle(body, bytes, command, "bytesRid");
  if (!package) return package.error();
  arguments.bytes_rid = package.value();
  return arguments;
}

}  // namespace orvu::updates
