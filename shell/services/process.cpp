/*
 * Lets pages end the app or restart it with the same command line. start records this process's
 * arguments from /proc/self/cmdline. The restart command sets restart_ and requests exit; when the
 * Exit run event arrives, run_event stores the new argv in function-local statics and registers
 * exec_again with atexit. exec_again then replaces the ending process with a fresh one, so the new
 * process starts only after a normal exit completes.
 */
#include "shell/services/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "shell/call_json.h"

namespace shell::services {
namespace {

// These statics are initialized before atexit is called in run_event. The language therefore
// destroys them only after exec_again has run, so they still hold the argument strings.
std::vector<std::string>& restart_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// Empty: this process's own executable.
std::string& restart_file() {
  static std::string file;
  return file;
}

// Runs when the process ends normally, after every exit handler has written its state.
void exec_again() {
  std::vector<char*> argv;
  // execv needs mutable char pointers, and these point into the static strings.
  for (std::string& argument : restart_arguments()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Flushes every C stream, because buffered output would be lost when execv replaces the process
  // image.
  std::fflush(nullptr);
  const std::string& file = restart_file();
  execv(file.empty() ? "/proc/self/exe" : file.c_str(), argv.data());
  // Reached only if execv fails; the process then finishes exiting normally.
  std::fprintf(stderr, "failed to restart app: %s\n", std::strerror(errno));
}

}  // namespace

// cmdline holds each argument followed by a NUL. "app\0--x\0" yields {"app", "--x"}: the final NUL
// ends the loop without adding an empty entry. An unreadable or empty file yields no arguments.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

Status ProcessService::start(App& /*app*/) {
  arguments_ = own_arguments();
  return {};
}

bool ProcessService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  if (command == "exit") {
    auto body = parse_call_body(*call);
    if (!body) {
      call->reject(body.error().message);
      return true;
    }
    const bool bytes = std::holds_alternative<BytesBody>(call->body());
    auto code = optional_arg(body.value(), bytes, command, "code", ArgKind::Integer);
    if (!code) {
      call->reject(code.error().message);
      return true;
    }
    // A missing code exits with 0.
    const int64_t value = code.value() ? code.value()->get<int64_t>() : 0;
    // Codes outside the 32-bit int range, such as 2147483648, are rejected rather than truncated.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      call->reject(invalid_args(
          command, "code", "invalid value: integer `" + std::to_string(value) + "`, expected i32"));
      return true;
    }
    // Resolving first lets the reply go out before exit is requested.
    call->resolve("null");
    app.request_exit(static_cast<int>(value));
    return true;
  }
  if (command == "restart") {
    call->resolve("null");
    restart_ = true;
    app.request_exit(0);
    return true;
  }
  return false;
}

void ProcessService::run_event(App& /*app*/, const RunEvent& event) {
  // With no recorded arguments, no restart is attempted and the process simply exits.
  if (event.kind != RunEvent::Kind::Exit || !restart_ || arguments_.empty()) return;
  // Services after this one still see the exit (the window state is written then), so the new
  // process starts only when this one ends, with the same arguments.
  std::vector<std::string> argv = relaunch_ ? relaunch_(arguments_) : std::vector<std::string>{};
  // A non-empty result from relaunch_ replaces the whole argv, and its first element also becomes
  // the file executed. An empty result, or no relaunch_, reuses the recorded arguments with
  // /proc/self/exe.
  if (argv.empty()) {
    argv = arguments_;
  } else {
    restart_file() = argv.front();
  }
  restart_arguments() = std::move(argv);
  std::atexit(exec_again);
}

}  // namespace shell::services
