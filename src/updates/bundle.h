// Where the running program's bundle is, and what a relaunch starts: the folder holding the
// executable (the ".app" above "Contents/MacOS" on macOS) and the bundle's executable from its
// "Info.plist".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace orvu::updates {

inline constexpr const char* kNoBundlePath = "Failed to determine updater package extract path.";

// The running executable's path, read once at start-up (later the file may have been replaced).
std::filesystem::path running_executable();

// The folder an update replaces. System folders that hold many programs (/usr/bin and the
// like) are never a bundle: replacing them would take every other program with them.
shell::Result<std::filesystem::path> bundle_path(const std::filesystem::path& executable);

// The value of "CFBundleExecutable" in an XML property list; nullopt when absent, unreadable or
// not a plain file name.
std::optional<std::string> bundle_executable_name(const std::filesystem::path& info_plist);

struct Relaunch {
  std::filesystem::path executable;
  std::vector<std::string> argv;  // argv[0] is the executable, then the program's own arguments
};

// The installed bundle's executable, looked up again in case the new version renamed it; the
// running executable's path when it lies in no bundle or the property list cannot be read.
Relaunch relaunch_command(const std::filesystem::path& executable,
                          const std::vector<std::string>& arguments);

}  // namespace orvu::updates
