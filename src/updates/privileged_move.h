// The move of a new bundle into a folder the user may not write to, run with administrator
// rights: through pkexec on Linux, through an AppleScript "do shell script ... with
// administrator privileges" on macOS. Both run one fixed script; the paths reach it only as
// positional arguments, so no character of them is ever read as script text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace orvu::updates {

inline constexpr const char* kPrivilegedMoveFailed = "Failed to move the new app into place";

// $1 the bundle, $2 the extracted new bundle, $3 the bundle's parent folder. Copies the new
// bundle next to the old one first, so both renames stay within one file system, and puts the
// old bundle back when the new one cannot be moved into place.
extern const char* const kPrivilegedSwapScript;

// {"pkexec", "/bin/sh", "-c", script, "sh", bundle, extracted, parent}
std::vector<std::string> pkexec_command(const std::filesystem::path& bundle,
                                        const std::filesystem::path& extracted);

// An AppleScript string literal: quotes, backslashes and control characters escaped.
std::string applescript_string(const std::string& text);

// do shell script "/bin/sh -c " & quoted form of "<script>" & " sh " & quoted form of "<bundle>"
// & ... with administrator privileges
std::string applescript_command(const std::filesystem::path& bundle,
                                const std::filesystem::path& extracted);

// Runs argv (no shell) and waits; an exit status other than 0 is a failure.
shell::Status run_command(const std::vector<std::string>& argv);

}  // namespace orvu::updates
