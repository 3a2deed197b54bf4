// Replacing a file so that readers and crashes only ever see the old or the new content: a
// temporary file in the same folder, flushed to disk, renamed over the old one.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace orvu::window_state {

// Creates `folder` and every missing parent.
shell::Status create_folders(const std::filesystem::path& folder);

// On any failure the old file is left as it was and the temporary file is removed.
shell::Status replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace orvu::window_state
