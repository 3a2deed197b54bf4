// One label line from a prefix and a free text, shortened to 40 code points after the prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvu::tray {

inline constexpr size_t kTitleMaxCodePoints = 40;
inline constexpr size_t kTitleKeptCodePoints = 37;

// "prefix title", or "prefix " + the first 37 code points + "..." when the title has more than 40.
// Bytes that are not valid UTF-8 each count as one code point and come out as U+FFFD, so the
// result is always valid UTF-8 and a cut never splits a character.
std::string format_title(std::string_view prefix, std::string_view title);

}  // namespace orvu::tray
