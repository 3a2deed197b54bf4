// The status words the web application reports for the tray, compared byte for byte.
#pragma once

#include <string_view>

namespace orvu::tray {

enum class TrayStatus { Idle, Away, Break, Running, PlannedBreak };

// Any word outside the vocabulary, including other spellings and the empty text, reads as idle.
TrayStatus parse_status(std::string_view word);

}  // namespace orvu::tray
