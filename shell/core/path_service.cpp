/*
 * Answers the "path" service's commands from pages. It takes only the command names it knows,
 * parses the call body, and checks the arguments through the helpers above, each of which returns
 * its first failure as an invalid-arguments message. Folder names are resolved by base_directory
 * and all other work goes to path_text. handle_command then rejects the call with the error or
 * resolves it with the JSON-encoded answer. The current folder is asked for only through the cwd
 * function, and only when resolve needs it; make_path_service supplies this process's environment
 * and current folder.
 */
#include "path_service.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "path_text.h"
#include "shell/call_json.h"

namespace shell {
namespace {

using nlohmann::json;

// Holds one call's command name for messages, its parsed body, and whether the body came as bytes,
// which the argument readers are told each time.
struct Args {
  std::string_view command;
  const json& body;
  bool bytes;
};

// Every path a page hands in is a non-empty text without NUL: anything else is a fault in the
// page that an answer like "." would hide.
Status check_path(const Args& args, std::string_view key, const std::string& path,
                  std::string_view which = "the path") {
  if (path.empty())
    return make_error(invalid_args(args.command, key, std::string(which) + " is empty"));
  if (path.find('\0') != std::string::npos) {
    return make_error(
        invalid_args(args.command, key, std::string(which) + " contains a NUL character"));
  }
  return {};
}

// Reads the string argument `key` ("path" unless told otherwise) and applies check_path, so each
// single-path command refuses "" and NULs before any path_text call.
Result<std::string> path_arg(const Args& args, std::string_view key = "path") {
  auto value = required_arg(args.body, args.bytes, args.command, key, ArgKind::String);
  if (!value) return value.error();
  std::string path = value.value().get<std::string>();
  if (Status checked = check_path(args, key, path); !checked) return checked.error();
  return path;
}

// Reads the "paths" array. An empty array is refused, and each element must be a string that
// passes check_path. Messages count elements from 1, so a bad third element is reported as "path
// 3".
Result<std::vector<std::string>> paths_arg(const Args& args) {
  auto value = required_arg(args.body, args.bytes, args.command, "paths", ArgKind::Array);
  if (!value) return value.error();
  if (value.value().empty())
    return make_error(invalid_args(args.command, "paths", "no paths given"));
  std::vector<std::string> paths;
  for (const json& item : value.value()) {
    if (!item.is_string()) {
      return make_error(
          invalid_args(args.command, "paths",
                       "invalid type: " + describe_json_value(item) + ", expected a string"));
    }
    paths.push_back(item.get<std::string>());
    const std::string which = "path " + std::to_string(paths.size());
    if (Status checked = check_path(args, "paths", paths.back(), which); !checked)
      return checked.error();
  }
  return paths;
}

// The folder named by "directory", extended by the optional "path", which must stay inside it.
// Errors in "path" are reported before an unknown folder name.
Result<json> resolve_directory(const Args& args, const base_directory::Context& context) {
  auto directory = required_arg(args.body, args.bytes, args.command, "directory", ArgKind::String);
  if (!directory) return directory.error();
  auto inner = optional_arg(args.body, args.bytes, args.command, "path", ArgKind::String);
  if (!inner) return inner.error();
  std::string relative;
  if (inner.value()) {
    relative = inner.value()->get<std::string>();
    if (Status checked = check_path(args, "path", relative); !checked) return checked.error();
    // The answer must lie inside the folder the page named.
    if (path_text::is_absolute(relative)) {
      return make_error(invalid_args(
          args.command, "path", "`" + relative + "` is absolute; give a path inside the folder"));
    }
    // Checked after normalizing so that climbing hidden in the middle is caught: "a/../../b"
    // becomes "../b" and is refused, while "a/../b" becomes "b" and is allowed. A normalized
    // relative path can hold ".." only at its front, so the front is all that needs checking.
    const std::string normalized = path_text::normalize(relative);
    if (normalized == ".." || normalized.starts_with("../")) {
      return make_error(
          invalid_args(args.command, "path", "`" + relative + "` leads out of the folder"));
    }
  }
  const std::string name = directory.value().get<std::string>();
  if (!base_directory::is_known(name)) {
    return make_error(invalid_args(args.command, "directory", "unknown folder `" + name + "`"));
  }
  // A known name can still fail to resolve; that error goes to the page unchanged.
  auto folder = base_directory::resolve(name, context);
  if (!folder) return folder.error();
  if (relative.empty()) return json(folder.value().string());
  // join normalizes, so folder "/x/app" with path "./a//b" gives "/x/app/a/b".
  const std::vector<std::string> parts = {folder.value().string(), relative};
  return json(path_text::join(parts));
}

}  // namespace

PathService::PathService(base_directory::Context context,
                         std::function<std::optional<std::string>()> cwd)
    : context_(std::move(context)), cwd_(std::move(cwd)) {}

// Returns false, leaving the call to other services, when the key does not split or the command is
// not one of these eight. From there on it returns true and answers the call exactly once, by
// resolve or reject.
bool PathService::handle_command(App& /*app*/, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  static constexpr std::string_view kCommands[] = {"resolve_directory", "join",       "normalize",
                                                   "resolve",           "dirname",    "extname",
                                                   "basename",          "is_absolute"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return false;

  // A body that does not parse rejects the call at once with the parser's message.
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  const Args args{command, body.value(), std::holds_alternative<BytesBody>(call->body())};
  const auto answer = [&]() -> Result<json> {
    if (command == "resolve_directory") return resolve_directory(args, context_);
    if (command == "join" || command == "resolve") {
      auto paths = paths_arg(args);
      if (!paths) return paths.error();
      if (command == "join") return json(path_text::join(paths.value()));
      // When any part is absolute, path_text::resolve reaches it before it would need a current
      // folder, so "/" is passed and cwd_ is not asked. A missing current folder then fails only
      // those resolves that use it: ["/a", "b"] still gives "/a/b".
      const bool anchored =
          std::any_of(paths.value().begin(), paths.value().end(),
                      [](const std::string& part) { return path_text::is_absolute(part); });
      std::optional<std::string> cwd = anchored ? std::optional<std::string>("/") : cwd_();
      if (!cwd) return make_error("the current folder is unknown");
      return json(path_text::resolve(paths.value(), *cwd));
    }
    auto path = path_arg(args);
    if (!path) return path.error();
    if (command == "normalize") return json(path_text::normalize(path.value()));
    if (command == "dirname") return json(path_text::dirname(path.value()));
    if (command == "extname") return json(path_text::extname(path.value()));
    if (command == "is_absolute") return json(path_text::is_absolute(path.value()));
    // Only basename gets here. An absent "ext" is passed as "", which cuts nothing off.
    auto ext = optional_arg(args.body, args.bytes, command, "ext", ArgKind::String);
    if (!ext) return ext.error();
    return json(
        path_text::basename(path.value(), ext.value() ? ext.value()->get<std::string>() : ""));
  }();
  if (answer) {
    // Answers go out as JSON text: a path as a quoted string, is_absolute as true or false.
    call->resolve(answer.value().dump());
  } else {
    call->reject(answer.error().message);
  }
  return true;
}

std::unique_ptr<PathService> make_path_service(std::string identifier,
                                               std::filesystem::path resource_dir) {
  base_directory::Context context{.platform = kThisPlatform,
                                  .identifier = std::move(identifier),
                                  .resource_dir = std::move(resource_dir),
                                  .env = [](std::string_view name) -> std::optional<std::string> {
                                    // Looks the variable up in this process's environment each
                                    // time it is asked, and gives nothing for an unset one.
                                    const char* value = std::getenv(std::string(name).c_str());
                                    if (!value) return std::nullopt;
                                    return std::string(value);
                                  }};
  return std::make_unique<PathService>(std::move(context), []() -> std::optional<std::string> {
    // The error_code overload reports failure instead of throwing. Any failure, such as a current
    // folder that no longer exists, gives nothing, which resolve turns into "the current folder is
    // unknown".
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return cwd.string();
  });
}

}  // namespace shell
