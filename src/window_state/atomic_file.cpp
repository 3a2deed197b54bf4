/*
 * Writes a whole file through a temporary file created next to it: the content is written, flushed
 * with fsync and closed, and only then renamed over the target. FileDescriptor closes the
 * descriptor on every early return, and TemporaryFile unlinks the temporary name unless keep() is
 * called after the rename succeeds. replace_file does not create the folder itself; create_folders
 * does that.
 */
#include "window_state/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace orvu::window_state {
namespace {

// Reads errno at the moment of the call, so it must run before any later system call can overwrite
// it.
std::string errno_text() { return std::system_category().message(errno); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) can be reported.
  bool close() {
    // fd_ is cleared before closing, so the destructor never closes the same number again, even
    // when close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, since looping on it would never end; only EINTR is
    // retried.
    if (n <= 0) return false;
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

shell::Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return shell::make_error("couldn't create folder " + folder.string() + ": " + error.message());
  }
  return {};
}

shell::Status replace_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // The temporary file sits in the target's folder, so the rename stays within one file system.
  // For "state.json" the pattern is "state.json.XXXXXX"; mkostemp overwrites the six X in place,
  // which is why a writable NUL-terminated copy is kept and read back as the real name.
  std::string name = (folder / (path.filename().string() + ".XXXXXX")).string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');

  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return shell::make_error("couldn't create a file in " + folder.string() + ": " + errno_text());
  }
  TemporaryFile temporary(pattern.data());
  // Write, fsync and close must all succeed before the rename, so the target name never points at
  // partial content; errno_text runs while the error is built, before TemporaryFile's destructor
  // unlinks.
  if (!write_all(file.get(), content) || ::fsync(file.get()) != 0 || !file.close()) {
    return shell::make_error("couldn't write " + path.string() + ": " + errno_text());
  }
  if (::rename(pattern.data(), path.c_str()) != 0) {
    return shell::make_error("couldn't write " + path.string() + ": " + errno_text());
  }
  temporary.keep();

  // Makes the rename itself durable; the new content is in place either way.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Failing to open or sync the folder is not reported.
  if (directory.get() >= 0) ::fsync(directory.get());
  return {};
}

}  // namespace orvu::window_state
