/*
 * Creates uniquely named folders with mkdtemp and deletes each one, contents included, when its
 * owning TempDir is destroyed or assigned over. Moves hand the path on and leave the source empty,
 * so the emptied source deletes nothing.
 */
#include "updates/temp_dir.h"
#include "updates/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvu::updates {

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // Delete the folder held so far, or it would stay on disk once the other path replaces it.
    if (!path.empty()) remove_tree(path);
    path = std::exchange(other.path, {});
  }
  return *this;
}

TempDir::~TempDir() {
  if (!path.empty()) remove_tree(path);
}

shell::Result<TempDir> make_temp_dir(const std::filesystem::path& parent, const std::string& prefix,
                                     int* error_number) {
  const std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    const int saved = errno;
    if (error_number != nullptr) *error_number = saved;
    return shell::make_error(os_error_text(saved) + " at path \"" + pattern + "\"");
  }
  if (error_number != nullptr) *error_number = 0;
  return TempDir(std::filesystem::path(buffer.data()));
}

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is used; an unset, empty or relative one falls back to /tmp.
  return tmpdir != nullptr && tmpdir[0] == '/' ? std::filesystem::path(tmpdir)
                                               : std::filesystem::path("/tmp");
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

}  // namespace orvu::updates
