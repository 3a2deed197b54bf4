#include "tray/format_title.h"

#include <algorithm>

#include "shell/menu.h"

namespace orvu::tray {
namespace {

bool starts_code_point(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string format_title(std::string_view prefix, std::string_view title) {
  // After repair every bad byte is one U+FFFD, the same count the menu will show.
  const std::string text = shell::repair_utf8(title);
  std::string line;
  line.reserve(prefix.size() + 1 + std::min(text.size(), kTitleMaxCodePoints * 4 + 3));
  line.append(prefix);
  line += ' ';

  size_t count = 0;
  size_t cut = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (!starts_code_point(text[i])) continue;
    if (count == kTitleKeptCodePoints) cut = i;
    if (++count > kTitleMaxCodePoints) {
      line.append(text, 0, cut);
      line += "...";
      return line;
    }
  }
  line += text;
  return line;
}

}  // namespace orvu::tray
