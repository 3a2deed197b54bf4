/*
 * Reads the dialog service's JSON arguments into MessageOptions and FileOptions, and turns a
 * finished dialog back into its JSON answer. Top-level arguments go through the call_json readers.
 * The fields inside a file command's "options" object go through the nested_ helpers, which report
 * every problem under the key "options". filter_patterns makes filters into case-insensitive shell
 * patterns, and start_place splits a default path into the folder to show and the name to propose.
 */
#include "dialog_options.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "shell/call_json.h"

namespace shell::dialogs {
namespace {

using nlohmann::json;

// The argument keys and fallback texts for a message command's buttons.
struct MessageLabels {
  std::string_view accept_key;
  std::string_view accept_default;
  std::string_view decline_key;  // empty: one button
  std::string_view decline_default;
};

// ask uses yesLabel and noLabel, confirm uses okLabel and cancelLabel, and message uses okLabel
// alone.
MessageLabels labels_of(MessageCommand command) {
  switch (command) {
    case MessageCommand::Ask:
      return {"yesLabel", "Yes", "noLabel", "No"};
    case MessageCommand::Confirm:
      return {"okLabel", "Ok", "cancelLabel", "Cancel"};
    case MessageCommand::Message:
      break;
  }
  // Reached for Message and for any value outside the enumerators.
  return {"okLabel", "Ok", "", ""};
}

std::optional<MessageCommand> message_command(std::string_view command) {
  if (command == "message") return MessageCommand::Message;
  if (command == "ask") return MessageCommand::Ask;
  if (command == "confirm") return MessageCommand::Confirm;
  return std::nullopt;
}

// An optional string argument of the body.
Result<std::optional<std::string>> optional_string(const json& body, bool bytes,
                                                   std::string_view command, std::string_view key) {
  auto value = optional_arg(body, bytes, command, key, ArgKind::String);
  if (!value) return value.error();
  // An absent or null key gives an empty optional rather than an error.
  if (!value.value()) return std::optional<std::string>();
  return std::optional<std::string>(value.value()->get<std::string>());
}

// Fields inside "options" are reported under "options", as the page sent them, with the
// readers' own wording of what is wrong.
Error nested_error(std::string_view command, std::string_view key, const Error& error) {
  // The text invalid_args starts with for this key, stripped to avoid a double prefix: a wrong
  // title in open becomes invalid args `options` for command `open`: invalid type: integer `5`,
  // expected a string.
  const std::string prefix = invalid_args(command, key, "");
  std::string detail = error.message;
  if (detail.starts_with(prefix)) detail.erase(0, prefix.size());
  return make_error(invalid_args(command, "options", detail));
}

Error missing_field(std::string_view command, std::string_view key) {
  return make_error(invalid_args(command, "options", "missing field `" + std::string(key) + "`"));
}

Result<std::optional<json>> nested_optional(const json& object, std::string_view command,
                                            std::string_view key, ArgKind kind) {
  // The object is always the already-read options map, never a bytes body, so bytes is false.
  auto value = optional_arg(object, false, command, key, kind);
  if (!value) return nested_error(command, key, value.error());
  return value;
}

Result<json> nested_required(const json& object, std::string_view command, std::string_view key,
                             ArgKind kind) {
  // Checked before required_arg so that an absent field reads as missing field `name`, not
  // required_arg's wording; an explicit null still fails as a wrong type.
  if (!object.contains(key)) return missing_field(command, key);
  auto value = required_arg(object, false, command, key, kind);
  if (!value) return nested_error(command, key, value.error());
  return value;
}

Result<bool> nested_flag(const json& object, std::string_view command, std::string_view key) {
  auto value = nested_optional(object, command, key, ArgKind::Boolean);
  if (!value) return value.error();
  // Absent, null and false all read as false.
  return value.value() && value.value()->get<bool>();
}

Result<FileFilter> read_filter(const json& entry, std::string_view command) {
  // Each entry of filters must be a map with name and extensions; its errors are still reported
  // under options.
  if (!entry.is_object()) {
    return make_error(invalid_args(
        command, "options", "invalid type: " + describe_json_value(entry) + ", expected a map"));
  }
  auto name = nested_required(entry, command, "name", ArgKind::String);
  if (!name) return name.error();
  auto extensions = nested_required(entry, command, "extensions", ArgKind::Array);
  if (!extensions) return extensions.error();
  FileFilter filter{name.value().get<std::string>(), {}};
  for (const json& extension : extensions.value()) {
    if (!extension.is_string()) {
      return make_error(
          invalid_args(command, "options",
                       "invalid type: " + describe_json_value(extension) + ", expected a string"));
    }
    std::string text = extension.get<std::string>();
    // Leading dots are dropped, so .png and ..png both give png.
    const size_t start = text.find_first_not_of('.');
    if (start == std::string::npos) continue;  // "" or "." names no files
    filter.extensions.push_back(text.substr(start));
  }
  return filter;
}

}  // namespace

bool is_message_command(std::string_view command) { return message_command(command).has_value(); }

bool is_file_command(std::string_view command) { return command == "open" || command == "save"; }

Result<MessageOptions> read_message_options(std::string_view command, const json& body,
                                            bool bytes) {
  const auto which = message_command(command);
  if (!which) return make_error("unknown dialog command `" + std::string(command) + "`");
  MessageOptions options;
  options.command = *which;

  // message is required; title, kind and the labels may be absent or null.
  auto message = required_arg(body, bytes, command, "message", ArgKind::String);
  if (!message) return message.error();
  options.message = message.value().get<std::string>();

  auto title = optional_string(body, bytes, command, "title");
  if (!title) return title.error();
  options.title = title.value();

  auto kind = optional_string(body, bytes, command, "kind");
  if (!kind) return kind.error();
  // Without a kind, the struct's default Info stays.
  if (kind.value()) {
    const std::string& text = *kind.value();
    if (text == "info") {
      options.kind = MessageKind::Info;
    } else if (text == "warning") {
      options.kind = MessageKind::Warning;
    } else if (text == "error") {
      options.kind = MessageKind::Error;
    } else {
      return make_error(invalid_args(
          command, "kind",
          "unknown variant `" + text + "`, expected one of `info`, `warning`, `error`"));
    }
  }

  const MessageLabels labels = labels_of(*which);
  auto accept = optional_string(body, bytes, command, labels.accept_key);
  if (!accept) return accept.error();
  // A missing label falls back to the command's default, such as Yes for ask.
  options.accept_label = accept.value().value_or(std::string(labels.accept_default));
  // message has no decline key, so its decline_label stays empty.
  if (!labels.decline_key.empty()) {
    auto decline = optional_string(body, bytes, command, labels.decline_key);
    if (!decline) return decline.error();
    options.decline_label = decline.value().value_or(std::string(labels.decline_default));
  }
  return options;
}

Result<FileOptions> read_file_options(std::string_view command, const json& body, bool bytes) {
  if (!is_file_command(command)) {
    return make_error("unknown dialog command `" + std::string(command) + "`");
  }
  FileOptions options;
  // The check above leaves only save or open here.
  options.action = command == "save" ? FileAction::Save : FileAction::Open;

  // The file commands require an options map, and every other field is read from inside it.
  auto given = required_arg(body, bytes, command, "options", ArgKind::Object);
  if (!given) return given.error();
  const json& object = given.value();

  auto title = nested_optional(object, command, "title", ArgKind::String);
  if (!title) return title.error();
  if (title.value()) options.title = title.value()->get<std::string>();

  auto default_path = nested_optional(object, command, "defaultPath", ArgKind::String);
  if (!default_path) return default_path.error();
  // An empty defaultPath counts as none.
  if (default_path.value() && !default_path.value()->get<std::string>().empty()) {
    options.default_path = default_path.value()->get<std::string>();
  }

  auto filters = nested_optional(object, command, "filters", ArgKind::Array);
  if (!filters) return filters.error();
  if (filters.value()) {
    // Filters keep the page's order, and the first bad entry fails the whole call.
    for (const json& entry : *filters.value()) {
      auto filter = read_filter(entry, command);
      if (!filter) return filter.error();
      options.filters.push_back(std::move(filter.value()));
    }
  }

  // For save, the open-only flags are never read, so even wrong types there are ignored and the
  // flags stay false.
  if (options.action == FileAction::Open) {
    // Each pair holds a pointer into options, so each flag is written in place.
    for (auto [key, flag] : {std::pair<std::string_view, bool*>{"multiple", &options.multiple},
                             {"directory", &options.directory},
                             {"recursive", &options.recursive}}) {
      auto value = nested_flag(object, command, key);
      if (!value) return value.error();
      *flag = value.value();
    }
  }
  return options;
}

std::string message_answer(const MessageOptions& options, Choice choice) {
  // message answers its label as a JSON string whatever the choice; ask and confirm answer false
  // for Decline and Closed alike.
  if (options.command == MessageCommand::Message) return json(options.accept_label).dump();
  return choice == Choice::Accept ? "true" : "false";
}

std::string file_answer(const FileOptions& options, const std::vector<std::string>& paths) {
  if (paths.empty()) return "null";
  // Only open with multiple answers an array; otherwise the first path is answered, even when
  // several were given.
  if (options.action == FileAction::Open && options.multiple) return json(paths).dump();
  return json(paths.front()).dump();
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  for (const std::string& extension : filter.extensions) {
    // A bare * means every file and gets no "*." prefix.
    if (extension == "*") {
      patterns.emplace_back("*");
      continue;
    }
    std::string pattern = "*.";
    // png gives *.[pP][nN][gG]; other characters pass as they are, so tar.gz gives
    // *.[tT][aA][rR].[gG][zZ].
    for (unsigned char c : extension) {
      if (std::isalpha(c)) {
        pattern += '[';
        pattern += static_cast<char>(std::tolower(c));
        pattern += static_cast<char>(std::toupper(c));
        pattern += ']';
      } else if (c == '[' || c == ']' || c == '\\' || c == '?' || c == '*') {
        // Taken literally: an extension names files, it is not a pattern of its own.
        pattern += '[';
        pattern += static_cast<char>(c);
        pattern += ']';
      } else {
        pattern += static_cast<char>(c);
      }
    }
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

StartPlace start_place(std::string_view default_path, std::string_view home) {
  namespace fs = std::filesystem;
  fs::path path(default_path);
  // Relative paths start from home: docs/a.txt with home /h gives /h/docs/a.txt.
  if (path.is_relative()) path = fs::path(home) / path;
  // lexically_normal folds . and .. without touching the disk: /h/x/../a.txt becomes /h/a.txt.
  path = path.lexically_normal();
  std::error_code error;
  // The error_code overload does not throw, so a failed check simply reads as not a folder.
  if (fs::is_directory(path, error)) return {path.string(), ""};
  // "/some/folder/" names a folder even when it does not exist yet.
  if (!path.has_filename()) return {path.parent_path().string(), ""};
  // /h/docs/a.txt gives folder /h/docs and name a.txt, whether or not the file exists.
  return {path.parent_path().string(), path.filename().string()};
}

}  // namespace shell::dialogs
