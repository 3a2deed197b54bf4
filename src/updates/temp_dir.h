// Fresh folders that remove themselves with everything in them when their owner goes away.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "shell/result.h"

namespace orvu::updates {

struct TempDir {
  std::filesystem::path path;

  TempDir() = default;
  explicit TempDir(std::filesystem::path p) : path(std::move(p)) {}
  TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // Keeps the folder: the owner no longer removes it.
  std::filesystem::path release() { return std::exchange(path, {}); }
};

// A new folder named prefix + six random characters inside parent (mkdtemp). The error is the
// file system's text; error_number receives errno for callers that branch on it.
shell::Result<TempDir> make_temp_dir(const std::filesystem::path& parent, const std::string& prefix,
                                     int* error_number = nullptr);

// The system's folder for temporary files ($TMPDIR, else /tmp).
std::filesystem::path system_temp_folder();

// Removes a tree without following links; errors are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace orvu::updates
