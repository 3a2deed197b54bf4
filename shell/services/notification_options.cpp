#include "shell/services/notification_options.h"

#include <gio/gio.h>

#include <limits>
#include <memory>
#include <set>

#include "shell/call_json.h"

namespace shell::services {
namespace {

using nlohmann::json;

struct GFreeChars {
  void operator()(gchar* text) const { g_free(text); }
};

// The readers name the key they read; inside a list the page needs to know which entry, so the
// error names the whole path ("notifications[2].title") with the reader's own detail.
Error at_path(const Error& error, std::string_view key, const std::string& path) {
  // For key "title" and path "notifications[2].title", a message starting "invalid args `title`"
  // becomes "invalid args `notifications[2].title`" followed by the same detail. At top level, or
  // when the message has another form, the error passes through unchanged.
  const std::string plain = "invalid args `" + std::string(key) + "`";
  if (path == key || !error.message.starts_with(plain)) return error;
  return make_error("invalid args `" + path + "`" + error.message.substr(plain.size()));
}

// For example, "" and "id" give "id", and "options" and "id" give "options.id".
std::string path_of(const std::string& prefix, std::string_view key) {
  return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

Result<json> required(const json& object, std::string_view command, const std::string& prefix,
                      std::string_view key, ArgKind kind) {
  auto value = required_arg(object, false, command, key, kind);
  if (!value) return at_path(value.error(), key, path_of(prefix, key));
  return value;
}

Result<std::optional<json>> optional(const json& object, std::string_view command,
                                     const std::string& prefix, std::string_view key,
                                     ArgKind kind) {
  auto value = optional_arg(object, false, command, key, kind);
  if (!value) return at_path(value.error(), key, path_of(prefix, key));
  return value;
}

// Accepts only JSON integers in the i32 range.
Result<int32_t> notification_id(const json& value, std::string_view command,
                                const std::string& path) {
  if (!value.is_number_integer()) {
    return make_error(invalid_args(
        command, path, "invalid type: " + describe_json_value(value) + ", expected i32"));
  }
  // Unsigned values are compared as uint64, so 3000000000 is rejected instead of wrapping; signed
  // values such as -5 are checked against both bounds.
  const bool in_range = value.is_number_unsigned()
                            ? value.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                            : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                  value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!in_range) {
    return make_error(
        invalid_args(command, path, "invalid value: integer `" + value.dump() + "`, expected i32"));
  }
  // Reading as int64 is exact here, because the range check has already passed.
  return static_cast<int32_t>(value.get<int64_t>());
}

Result<NotificationOptions> read_options_at(const json& options, std::string_view command,
                                            const std::string& prefix) {
  NotificationOptions read;
  auto title = required(options, command, prefix, "title", ArgKind::String);
  if (!title) return title.error();
  read.title = title.value().get<std::string>();

  // Read as Any so that a wrong type gets notification_id's message, which expects i32.
  auto id = optional(options, command, prefix, "id", ArgKind::Any);
  if (!id) return id.error();
  if (id.value()) {
    auto number = notification_id(*id.value(), command, path_of(prefix, "id"));
    if (!number) return number.error();
    read.id = number.value();
  }

  struct TextField {
    std::string_view key;
    std::string* target;
  };
  // body and icon fall back to empty strings when absent.
  for (const TextField& text : {TextField{"body", &read.body}, TextField{"icon", &read.icon}}) {
    auto value = optional(options, command, prefix, text.key, ArgKind::String);
    if (!value) return value.error();
    if (value.value()) *text.target = value.value()->get<std::string>();
  }
  struct OptionalTextField {
    std::string_view key;
    std::optional<std::string>* target;
  };
  // actionTypeId and sound stay nullopt when absent, so an absent key differs from an empty one.
  for (const OptionalTextField& text : {OptionalTextField{"actionTypeId", &read.action_type_id},
                                        OptionalTextField{"sound", &read.sound}}) {
    auto value = optional(options, command, prefix, text.key, ArgKind::String);
    if (!value) return value.error();
    if (value.value()) *text.target = value.value()->get<std::string>();
  }
  auto silent = optional(options, command, prefix, "silent", ArgKind::Boolean);
  if (!silent) return silent.error();
  // An absent "silent" means false.
  read.silent = silent.value() && silent.value()->get<bool>();

  // The icon is only validated here; read.icon keeps the text as the page gave it.
  if (!read.icon.empty()) {
    if (auto icon = icon_for_server(read.icon); !icon) {
      return make_error(invalid_args(command, path_of(prefix, "icon"), icon.error().message));
    }
  }
  return read;
}

Result<json> required_list(const json& body, bool bytes, std::string_view command,
                           std::string_view key) {
  return required_arg(body, bytes, command, key, ArgKind::Array);
}

// For example, "types" and 3 give "types[3]".
std::string entry_path(std::string_view key, size_t index) {
  return std::string(key) + "[" + std::to_string(index) + "]";
}

// An id the page chose for an action type or a button: nonempty, so a server's key is never blank.
Result<std::string> nonempty_text(const json& object, std::string_view command,
                                  const std::string& prefix, std::string_view key) {
  // A missing key or wrong type fails in `required`; only the empty string is checked here.
  auto value = required(object, command, prefix, key, ArgKind::String);
  if (!value) return value.error();
  std::string text = value.value().get<std::string>();
  if (text.empty()) {
    return make_error(invalid_args(command, path_of(prefix, key),
                                   "invalid value: empty string, expected a nonempty string"));
  }
  return text;
}

}  // namespace

Result<NotificationOptions> read_notification(const json& options, std::string_view command) {
  return read_options_at(options, command, "");
}

Result<NotificationOptions> read_notify_call(const json& body, bool bytes,
                                             std::string_view command) {
  // Options read here report paths under "options.", such as "options.title".
  auto options = required_arg(body, bytes, command, "options", ArgKind::Object);
  if (!options) return options.error();
  return read_options_at(options.value(), command, "options");
}

Result<std::vector<NotificationOptions>> read_batch_call(const json& body, bool bytes,
                                                         std::string_view command) {
  auto list = required_list(body, bytes, command, "notifications");
  if (!list) return list.error();
  std::vector<NotificationOptions> read;
  // Only entries that give an id are checked. For example, two entries with id 5 fail at
  // notifications[1].id.
  std::set<int32_t> ids;
  for (size_t i = 0; i < list.value().size(); ++i) {
    const json& entry = list.value()[i];
    const std::string path = entry_path("notifications", i);
    if (!entry.is_object()) {
      return make_error(invalid_args(
          command, path, "invalid type: " + describe_json_value(entry) + ", expected a map"));
    }
    auto options = read_options_at(entry, command, path);
    if (!options) return options.error();
    // Two entries with one id would replace each other on the screen.
    if (options.value().id && !ids.insert(*options.value().id).second) {
      return make_error(invalid_args(command, path + ".id",
                                     "duplicate id " + std::to_string(*options.value().id)));
    }
    read.push_back(std::move(options.value()));
  }
  return read;
}

Result<std::vector<ActionType>> read_action_types(const json& body, bool bytes,
                                                  std::string_view command) {
  auto list = required_list(body, bytes, command, "types");
  if (!list) return list.error();
  // The count is checked before any entry is read.
  if (list.value().size() > kMaxActionTypes) {
    return make_error(
        invalid_args(command, "types", "more than " + std::to_string(kMaxActionTypes) + " types"));
  }
  std::vector<ActionType> read;
  for (size_t i = 0; i < list.value().size(); ++i) {
    const json& entry = list.value()[i];
    const std::string path = entry_path("types", i);
    if (!entry.is_object()) {
      return make_error(invalid_args(
          command, path, "invalid type: " + describe_json_value(entry) + ", expected a map"));
    }
    ActionType type;
    auto id = nonempty_text(entry, command, path, "id");
    if (!id) return id.error();
    type.id = std::move(id.value());
    auto actions = required(entry, command, path, "actions", ArgKind::Array);
    if (!actions) return actions.error();
    if (actions.value().size() > kMaxActionsPerType) {
      return make_error(
          invalid_args(command, path + ".actions",
                       "more than " + std::to_string(kMaxActionsPerType) + " actions"));
    }
    // Button ids need only be unique within one type; two types may reuse an id.
    std::set<std::string> action_ids;
    for (size_t j = 0; j < actions.value().size(); ++j) {
      const json& action = actions.value()[j];
      const std::string action_path = path + "." + entry_path("actions", j);
      if (!action.is_object()) {
        return make_error(
            invalid_args(command, action_path,
                         "invalid type: " + describe_json_value(action) + ", expected a map"));
      }
      auto action_id = nonempty_text(action, command, action_path, "id");
      if (!action_id) return action_id.error();
      auto title = required(action, command, action_path, "title", ArgKind::String);
      if (!title) return title.error();
      // The server reports a click by the button's id alone: two buttons with one id would be
      // indistinguishable.
      if (!action_ids.insert(action_id.value()).second) {
        return make_error(invalid_args(command, action_path + ".id",
                                       "duplicate action id \"" + action_id.value() + "\""));
      }
      type.actions.push_back({std::move(action_id.value()), title.value().get<std::string>()});
    }
    read.push_back(std::move(type));
  }
  return read;
}

// Each entry is either a bare number or an object with "id". For example, [7, {"id": 8}] gives [7,
// 8], and a bad second id is reported at notifications[1].id.
Result<std::vector<int32_t>> read_notification_ids(const json& body, bool bytes,
                                                   std::string_view command) {
  auto list = required_list(body, bytes, command, "notifications");
  if (!list) return list.error();
  std::vector<int32_t> ids;
  for (size_t i = 0; i < list.value().size(); ++i) {
    const json& entry = list.value()[i];
    std::string path = entry_path("notifications", i);
    const json* number = &entry;
    if (entry.is_object()) {
      // Checks only that "id" is present; its type is checked by notification_id below.
      auto id = required(entry, command, path, "id", ArgKind::Any);
      if (!id) return id.error();
      number = &entry["id"];
      path += ".id";
    }
    auto id = notification_id(*number, command, path);
    if (!id) return id.error();
    ids.push_back(id.value());
  }
  return ids;
}

Result<std::string> icon_for_server(const std::string& icon) {
  // An absolute path becomes a file URI, with special characters escaped.
  if (icon.starts_with("/")) {
    std::unique_ptr<gchar, GFreeChars> uri(g_filename_to_uri(icon.c_str(), nullptr, nullptr));
    if (!uri) return make_error("invalid icon path " + json(icon).dump());
    return std::string(uri.get());
  }
  if (icon.starts_with("file:///")) return icon;
  // A freedesktop icon name: letters, digits, '-', '_', '.', never a relative path or another
  // scheme, which the server would read relative to its own working directory or not at all.
  const bool name = !icon.empty() && icon.size() <= 255 && icon.front() != '.' &&
                    icon.find_first_not_of(
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                        "0123456789-_.") == std::string::npos;
  if (!name) {
    return make_error("expected an absolute path, a file:// address or an icon name, got " +
                      json(icon).dump());
  }
  return icon;
}

}  // namespace shell::services
