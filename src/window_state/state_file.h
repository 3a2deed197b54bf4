// The window-state file: decoding its JSON object of records (strictly: every record complete and
// well typed, no key twice) and encoding it byte for byte in the one layout we write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "window_state/window_record.h"

namespace orvu::window_state {

// Anything that is not an object of complete records is refused as a whole.
shell::Result<RecordCache> decode_state_file(std::string_view text);

// Pretty-printed: two blanks per level, ": " after keys, record keys in their fixed order, labels
// in sorted order, no line feed after the closing brace.
shell::Result<std::string> encode_state_file(const RecordCache& records);

// Reads and decodes the file at `path`; a missing, unreadable or oversized file is an error.
shell::Result<RecordCache> load_state_file(const std::filesystem::path& path);

}  // namespace orvu::window_state
