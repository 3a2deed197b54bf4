/*
 * Works out where the running program lives and how to restart it. running_executable asks the
 * platform for the path. bundle_path climbs from it to the bundle folder and refuses folders
 * shared by many programs. relaunch_command rebuilds the command line, preferring the executable
 * named in the bundle's Info.plist. That name is found by plain text search, with decode_xml_text
 * handling the five named entities and ASCII character references.
 */
#include "updates/bundle.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace orvu::updates {
namespace {

// A substring test anywhere in the path, not a check of its last two components.
bool in_macos_bundle(const std::filesystem::path& folder) {
  return folder.string().find("Contents/MacOS") != std::string::npos;
}

// Any malformed or unknown entity makes the whole result empty, which the caller then rejects as a
// name.
std::string decode_xml_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t end = text.find(';', i);
    if (end == std::string::npos) return {};
    const std::string entity = text.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      // For example, "#65" is read as decimal and "#x41" as hex, and both give 'A'.
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      char* stop = nullptr;
      const std::string digits = entity.substr(hex ? 2 : 1);
      const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
      // An empty digit string rejects "#x", *stop rejects trailing characters, and the range keeps
      // the result to one non-NUL ASCII byte.
      if (digits.empty() || *stop != '\0' || code == 0 || code > 0x7f)
        return {};  // names stay ASCII here
      out += static_cast<char>(code);
    } else {
      return {};
    }
    // Jumps to the ';'; the loop's ++i then resumes just after the entity.
    i = end;
  }
  return out;
}

}  // namespace

std::filesystem::path running_executable() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // The first call, with no buffer, only reports the size needed, terminator included; the second
  // call fills the buffer.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  std::error_code error;
  auto path = std::filesystem::canonical(buffer.c_str(), error);
  // buffer.c_str() stops at the written terminator; if canonical fails, the unresolved path is
  // returned as reported.
  return error ? std::filesystem::path(buffer.c_str()) : path;
#else
  std::error_code error;
  // Elsewhere, /proc/self/exe is read as a symlink; any failure gives an empty path, which
  // bundle_path rejects.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

shell::Result<std::filesystem::path> bundle_path(const std::filesystem::path& executable) {
  if (executable.empty() || !executable.is_absolute()) return shell::make_error(kNoBundlePath);
  // Normalizing first removes "." and ".." so the comparisons below see the real folder:
  // /usr/local/bin/../bin/app gives /usr/local/bin.
  std::filesystem::path folder = executable.lexically_normal().parent_path();
  // Two steps up from Foo.app/Contents/MacOS reach Foo.app.
  if (in_macos_bundle(folder)) folder = folder.parent_path().parent_path();
  static const std::array<const char*, 14> kSharedFolders = {"/",
                                                             "/bin",
                                                             "/sbin",
                                                             "/usr",
                                                             "/usr/bin",
                                                             "/usr/sbin",
                                                             "/usr/local",
                                                             "/usr/local/bin",
                                                             "/usr/local/sbin",
                                                             "/usr/lib",
                                                             "/usr/libexec",
                                                             "/opt",
                                                             "/Applications",
                                                             "/usr/games"};
  for (const char* shared : kSharedFolders) {
    if (folder == shared) return shell::make_error(kNoBundlePath);
  }
  // A folder without a final name, such as a root, cannot be a bundle.
  if (folder.empty() || !folder.has_filename()) return shell::make_error(kNoBundlePath);
  // Only the home folder itself is refused; its subfolders pass.
  if (const char* home = std::getenv("HOME");
      home != nullptr && folder == std::filesystem::path(home)) {
    return shell::make_error(kNoBundlePath);
  }
  // Any folder named bin or sbin is refused wherever it lies, beyond the fixed list above.
  if (folder.filename() == "bin" || folder.filename() == "sbin")
    return shell::make_error(kNoBundlePath);
  return folder;
}

std::optional<std::string> bundle_executable_name(const std::filesystem::path& info_plist) {
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const std::string key = "<key>CFBundleExecutable</key>";
  const size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  // Only whitespace may sit between the key and <string>; any other value element means no name.
  size_t start = text.find_first_not_of(" \t\r\n", at + key.size());
  const std::string open = "<string>";
  if (start == std::string::npos || text.compare(start, open.size(), open) != 0)
    return std::nullopt;
  start += open.size();
  const size_t end = text.find("</string>", start);
  if (end == std::string::npos) return std::nullopt;
  const std::string name = decode_xml_text(text.substr(start, end - start));
  // A file name inside "Contents/MacOS", never a path that leads elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  return name;
}

Relaunch relaunch_command(const std::filesystem::path& executable,
                          const std::vector<std::string>& arguments) {
  Relaunch relaunch;
  relaunch.executable = executable;
  const std::filesystem::path folder = executable.parent_path();
  // Only an executable lying directly in Contents/MacOS triggers the lookup; otherwise the given
  // path stays.
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
    if (auto name = bundle_executable_name(folder.parent_path() / "Info.plist")) {
      // The name from the property list replaces the file name; its existence is not checked here.
      relaunch.executable = folder / *name;
    }
  }
  // argv[0] follows the chosen executable, which may differ from the running one.
  relaunch.argv.push_back(relaunch.executable.string());
  relaunch.argv.insert(relaunch.argv.end(), arguments.begin(), arguments.end());
  return relaunch;
}

}  // namespace orvu::updates
