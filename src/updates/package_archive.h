// Extraction of an update package (a gzip-compressed tar holding one top-level folder) into a
// fresh folder, refusing every entry that could land or point outside it.
#pragma once

#include <filesystem>

#include "shell/result.h"

namespace orvu::updates {

// destination must be a new, empty folder that nothing else writes to while this runs. The
// top-level folder's name is dropped. Absolute paths, ".." components, links whose target leaves
// the destination, writes through links, and device, FIFO or socket entries fail the whole
// extraction; the caller then discards the destination.
shell::Status extract_package(const std::filesystem::path& archive,
                              const std::filesystem::path& destination);

}  // namespace orvu::updates
