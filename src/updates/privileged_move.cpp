/*
 * Builds the commands that swap a bundle for a newly extracted one with administrator rights, and
 * runs an argument vector as a child process. Both builders pass the same fixed shell script and
 * hand it the bundle, extracted and parent paths as $1, $2 and $3.
 */
#include "updates/privileged_move.h"
#include "updates/os_error.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvu::updates {

// On any failure the script removes its work folder and exits 1; when the final move fails it
// first moves the old bundle back. "--" keeps paths that begin with "-" from being read as
// options, and cp -RP copies links as links.
const char* const kPrivilegedSwapScript =
    "set -u; bundle=$1; new=$2; parent=$3; "
    "work=$(mktemp -d \"$parent/.orvu-update-XXXXXX\") || exit 1; "
    "cp -RP -- \"$new\" \"$work/new\" || { rm -rf -- \"$work\"; exit 1; }; "
    "mv -- \"$bundle\" \"$work/current_app\" || { rm -rf -- \"$work\"; exit 1; }; "
    "if mv -- \"$work/new\" \"$bundle\"; then rm -rf -- \"$work\"; exit 0; fi; "
    "mv -- \"$work/current_app\" \"$bundle\" && rm -rf -- \"$work\"; exit 1";

std::vector<std::string> pkexec_command(const std::filesystem::path& bundle,
                                        const std::filesystem::path& extracted) {
  // The "sh" argument fills $0, so the paths start at $1.
  return {"pkexec",
          "/bin/sh",
          "-c",
          kPrivilegedSwapScript,
          "sh",
          bundle.string(),
          extracted.string(),
          bundle.parent_path().string()};
}

std::string applescript_string(const std::string& text) {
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
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string applescript_command(const std::filesystem::path& bundle,
                                const std::filesystem::path& extracted) {
  // "quoted form of" makes AppleScript single-quote each value for the shell, and
  // applescript_string first turns each value into a valid AppleScript literal.
  return "do shell script \"/bin/sh -c \" & quoted form of " +
         applescript_string(kPrivilegedSwapScript) + " & \" sh \" & quoted form of " +
         applescript_string(bundle.string()) + " & \" \" & quoted form of " +
         applescript_string(extracted.string()) + " & \" \" & quoted form of " +
         applescript_string(bundle.parent_path().string()) + " with administrator privileges";
}

shell::Status run_command(const std::vector<std::string>& argv) {
  if (argv.empty()) return shell::make_error("empty command");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
  const int spawned = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (spawned != 0) return shell::make_error(std::string(argv[0]) + ": " + os_error_text(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return shell::make_error(os_error_text(errno));
  }
  // A child ended by a signal is reported as 128 plus the signal number, as shells do.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return shell::make_error(
        argv[0] + " failed with status " +
        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  }
  return {};
}

}  // namespace orvu::updates
