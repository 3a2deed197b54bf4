/*
 * Unpacks a gzip-compressed tar package into a destination folder, entry by entry, while recording
 * in a Tree every folder, file and link it creates. extract_package drives the libarchive reader
 * and hands each header to extract_entry, which strips the top-level folder with inner_path,
 * creates parent folders only through recorded folders with make_parents, clears a recorded file
 * or link of the same name with clear_place, and then makes the folder, link, hard link or file.
 * check_link checks each symlink when it is made, and extract_package checks every one again after
 * the last entry, because later links can change where earlier ones lead. Any refused entry stops
 * the whole extraction with an error.
 */
#include "updates/package_archive.h"
#include "updates/os_error.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvu::updates {
namespace {

// Frees the libarchive reader when the owning unique_ptr goes out of scope, including on every
// early return of extract_package.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

// Owns a descriptor and closes it on destruction unless it was set back to -1; copying is deleted
// so the descriptor is closed at most once.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

enum class Kind { directory, file, symlink };

struct Node {
  Kind kind;
  std::string target;  // symlinks only
};

// What the extraction created, by path relative to the destination. Only folders in this map
// are written into, so no write ever goes through a link.
using Tree = std::unordered_map<std::string, Node>;

shell::Error entry_error(const std::string& name, const std::string& what) {
  return shell::make_error("the package entry \"" + name + "\" " + what);
}

shell::Error os_error(const std::string& what, const std::string& path) {
  const int saved = errno;
  return shell::make_error(what + " \"" + path + "\": " + os_error_text(saved));
}

// Splits on '/' and drops empty and "." components, so "a//./b/" gives {"a", "b"} and an empty
// path gives none; ".." is kept for the callers to judge.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

// Joins parts[from, to) with '/', so join({"a", "b", "c"}, 0, 2) is "a/b"; an empty range gives
// "".
std::string join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string path;
  for (size_t i = from; i < to; ++i) {
    if (!path.empty()) path += '/';
    path += parts[i];
  }
  return path;
}

// An archive name without its top-level folder; fails on absolute names and "..".
shell::Result<std::vector<std::string>> inner_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return entry_error(name, "has an absolute path");
  std::vector<std::string> parts = split(name);
  // The ".." check runs before the top-level component is dropped, so "../x" fails as well as
  // "pkg/../x".
  for (const auto& part : parts) {
    if (part == "..")
      return entry_error(name, "has a \"..\" component, which would leave the package folder");
  }
  // "pkg/bin/tool" leaves {"bin", "tool"}; "pkg" or "pkg/" leaves nothing, which extract_entry
  // takes as the top-level folder.
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

struct Extraction {
  std::string root;  // destination, with a trailing slash
  Tree tree;
};

// Creates the missing parent folders of parts; each existing one must be a folder made here.
shell::Status make_parents(Extraction& x, const std::string& name,
                           const std::vector<std::string>& parts) {
  // For {"a", "b", "c"} this visits "a" and then "a/b"; the last part is the entry itself and is
  // left to the caller.
  for (size_t depth = 1; depth < parts.size(); ++depth) {
    const std::string prefix = join(parts, 0, depth);
    const auto it = x.tree.find(prefix);
    if (it != x.tree.end()) {
      if (it->second.kind == Kind::directory) continue;
      return entry_error(name, it->second.kind == Kind::symlink
                                   ? "would be written through a link"
                                   : "lies below an entry that is not a folder");
    }
    // A prefix not yet in the tree is created here; mkdir fails rather than reuse anything already
    // on disk that the tree does not record.
    if (mkdir((x.root + prefix).c_str(), 0755) != 0)
      return os_error("failed to create folder", x.root + prefix);
    x.tree.emplace(prefix, Node{Kind::directory, {}});
  }
  return {};
}

// A later entry of the same name replaces a file or link, never a folder.
shell::Status clear_place(Extraction& x, const std::string& name, const std::string& rel) {
  // Only places this extraction recorded are removed, and a recorded folder is refused, so no
  // folder content is discarded; the cleared name leaves the tree so the caller can record the new
  // entry.
  const auto it = x.tree.find(rel);
  if (it == x.tree.end()) return {};
  if (it->second.kind == Kind::directory) return entry_error(name, "would replace a folder");
  if (unlink((x.root + rel).c_str()) != 0) return os_error("failed to replace", x.root + rel);
  x.tree.erase(it);
  return {};
}

shell::Status write_file(archive* a, Extraction& x, const std::string& rel, mode_t mode,
                         int64_t size) {
  const std::string path = x.root + rel;
  // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or follow a link
  // at the last component; the mode keeps only permission bits and adds owner read and write.
  Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              (mode & 0777) | 0600));
  if (out.fd < 0) return os_error("failed to create file", path);
  int64_t position = 0;
  while (true) {
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    // Each block comes with its offset in the file; a gap between the end of the last write and
    // the next offset is a hole, skipped by seeking. ARCHIVE_WARN is accepted like ARCHIVE_OK.
    const int r = archive_read_data_block(a, &block, &length, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return shell::make_error(archive_error_string(a));
    if (offset != position && lseek(out.fd, offset, SEEK_SET) < 0)
      return os_error("failed to write", path);
    position = offset;
    const char* data = static_cast<const char*>(block);
    while (length > 0) {
      // write may take only part of the block, so the loop advances data and position by what was
      // written, retrying on EINTR.
      const ssize_t n = write(out.fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error("failed to write", path);
      data += n;
      length -= static_cast<size_t>(n);
      position += n;
    }
  }
  // A sparse file may end in a hole.
  if (position < size && ftruncate(out.fd, size) != 0) return os_error("failed to write", path);
  // The descriptor is closed here so that a close error is reported; setting out.fd to -1 keeps
  // the destructor from closing it again.
  if (close(std::exchange(out.fd, -1)) != 0) return os_error("failed to write", path);
  return {};
}

// Follows a link's target through the links made here; fails when any step of it leaves the
// destination. A missing component is taken literally, which only makes ".." stricter.
shell::Status check_link(const Extraction& x, const std::string& link, const std::string& name) {
  // stack starts as the link's own folder: for "a/b/l" it holds {"a", "b"}, the base that the
  // target's components resolve against.
  std::vector<std::string> stack = split(link);
  stack.pop_back();
  std::deque<std::string> pending;
  for (auto& part : split(x.tree.at(link).target)) pending.push_back(std::move(part));
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    // A ".." pops one folder; with none left the path would leave the destination. For example,
    // "a/l" pointing to "../b" ends at {"b"}, while "a/l" pointing to "../../x" fails on the
    // second "..".
    if (part == "..") {
      if (stack.empty())
        return entry_error(name, "is a link that points outside the package folder");
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
    // When the path so far is a recorded link, its component is replaced by that link's target
    // parts, put in front of the rest so they resolve from the link's folder.
    const auto it = x.tree.find(join(stack, 0, stack.size()));
    if (it != x.tree.end() && it->second.kind == Kind::symlink) {
      // Counting hops bounds the walk, so a cycle such as "p" pointing to "q" and "q" pointing to
      // "p" fails instead of looping.
      if (++hops > 40) return entry_error(name, "is a link in a loop of links");
      stack.pop_back();
      const std::string& target = it->second.target;
      if (!target.empty() && target[0] == '/') {
        return entry_error(name, "is a link that points outside the package folder");
      }
      auto inner = split(target);
      pending.insert(pending.begin(), inner.begin(), inner.end());
    }
  }
  return {};
}

shell::Status extract_entry(archive* a, archive_entry* entry, Extraction& x) {
  const char* raw_name = archive_entry_pathname(entry);
  // A missing pathname is handled as "", which yields no parts and is then accepted only as a
  // folder entry, like the top-level folder.
  const std::string name = raw_name != nullptr ? raw_name : "";
  auto parts = inner_path(name);
  if (!parts) return parts.error();
  const mode_t type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  if (parts.value().empty()) {
    // The top-level folder itself.
    if (type == AE_IFDIR) return {};
    return entry_error(name, "lies outside the package's top-level folder");
  }
  const std::string rel = join(parts.value(), 0, parts.value().size());

  // A hard link entry skips this type test; it is judged by its target below.
  if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    return entry_error(name, "is a device, FIFO or socket, which a package may not hold");
  }
  // Parents are made before the entry itself for every kind, so a rejected parent stops the entry
  // before anything of it is created.
  if (auto status = make_parents(x, name, parts.value()); !status) return status;

  if (hardlink != nullptr) {
    // The hard link's target goes through the same name checks and top-level stripping as entry
    // names, and must then be a file this extraction already wrote.
    auto target_parts = inner_path(hardlink);
    if (!target_parts)
      return entry_error(name, "is a hard link that points outside the package folder");
    const std::string target = join(target_parts.value(), 0, target_parts.value().size());
    const auto it = x.tree.find(target);
    if (target.empty() || it == x.tree.end() || it->second.kind != Kind::file) {
      return entry_error(name, "is a hard link to something that is not a file of the package");
    }
    if (auto status = clear_place(x, name, rel); !status) return status;
    if (link((x.root + target).c_str(), (x.root + rel).c_str()) != 0) {
      return os_error("failed to create hard link", x.root + rel);
    }
    x.tree.emplace(rel, Node{Kind::file, {}});
    return {};
  }

  switch (type) {
    case AE_IFDIR: {
      // A repeated folder entry is accepted without change; its permissions are not applied again.
      const auto it = x.tree.find(rel);
      if (it != x.tree.end()) {
        if (it->second.kind == Kind::directory) return {};
        return entry_error(name, "would replace a file or link with a folder");
      }
      // Owner rights are always added so that later entries can be created inside the folder.
      const mode_t mode = (archive_entry_perm(entry) & 0777) | 0700;
      if (mkdir((x.root + rel).c_str(), mode) != 0)
        return os_error("failed to create folder", x.root + rel);
      x.tree.emplace(rel, Node{Kind::directory, {}});
      return {};
    }
    case AE_IFLNK: {
      const char* raw_target = archive_entry_symlink(entry);
      const std::string target = raw_target != nullptr ? raw_target : "";
      // Empty and absolute targets are refused outright; relative ones are created first and then
      // walked by check_link against the tree, this link included.
      if (target.empty() || target[0] == '/') {
        return entry_error(name, "is a link that points outside the package folder");
      }
      if (auto status = clear_place(x, name, rel); !status) return status;
      if (symlink(target.c_str(), (x.root + rel).c_str()) != 0) {
        return os_error("failed to create link", x.root + rel);
      }
      x.tree.emplace(rel, Node{Kind::symlink, target});
      return check_link(x, rel, name);
    }
    default: {
      // Only regular files reach here, since every other type without a hard link was refused
      // above.
      if (auto status = clear_place(x, name, rel); !status) return status;
      if (auto status = write_file(a, x, rel, archive_entry_perm(entry), archive_entry_size(entry));
          !status)
        return status;
      x.tree.emplace(rel, Node{Kind::file, {}});
      return {};
    }
  }
}

}  // namespace

shell::Status extract_package(const std::filesystem::path& archive_file,
                              const std::filesystem::path& destination) {
  Archive a(archive_read_new());
  if (!a) return shell::make_error("failed to create an archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // The reader accepts tar with a gzip filter; the last argument is the read block size of 256
  // KiB.
  if (archive_read_open_filename(a.get(), archive_file.c_str(), size_t{256} * 1024) != ARCHIVE_OK) {
    return shell::make_error(archive_error_string(a.get()));
  }
  Extraction x;
  // root ends in '/' so that the tree's relative paths can be appended directly.
  x.root = destination.string() + "/";
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return shell::make_error(archive_error_string(a.get()));
    // The filter is known only once reading has started, so it is checked with each header; an
    // uncompressed tar is refused here.
    if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
      return shell::make_error("the package is not a gzip-compressed tar archive");
    }
    if (auto status = extract_entry(a.get(), entry, x); !status) return status;
  }
  // Links made early may be reached through links made later: check every one against the
  // whole tree.
  for (const auto& [path, node] : x.tree) {
    if (node.kind != Kind::symlink) continue;
    // The link's own path serves as the entry name in any error.
    if (auto status = check_link(x, path, path); !status) return status;
  }
  return {};
}

}  // namespace orvu::updates
