/*
 * Checks the title line of the tray menu: prefix, one space, then the title measured in code
 * points, not bytes or visible characters. Once it passes 40 it is cut to 37 code points plus
 * three full stops. Every invalid byte is shown as one replacement character and counts as one
 * code point.
 */
#include <gtest/gtest.h>

#include <string>

#include "tray/format_title.h"

namespace orvu::tray {
namespace {

// Builds test text by concatenation; zero times gives an empty string.
std::string repeat(const std::string& unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

struct TitleCase {
  const char* name;
  std::string title;
  std::string shown;  // after "▶ "
};

TEST(FormatTitle, ShortensAfterFortyCodePoints) {
  const std::string e_acute = "\u00E9";               // 2 bytes
  const std::string kanji = "\u65E5";                 // 3 bytes
  const std::string tomato = "\U0001F345";            // 4 bytes, one code point
  const std::string thumbs = "\U0001F44D\U0001F3FD";  // one emoji, two code points
  // Forty code points fit, and 41 become 37 plus three full stops, which is 40 again. "a" plus 20
  // two-code-point emoji is 41 code points, so the cut keeps "a" and 36 more, which is 18 emoji.
  const TitleCase cases[] = {
      {"empty title keeps the space", "", ""},
      {"40 ASCII kept whole", repeat("a", 40), repeat("a", 40)},
      {"41 ASCII cut to 37 + ...", repeat("a", 41), repeat("a", 37) + "..."},
      {"40 two-byte characters kept", repeat(e_acute, 40), repeat(e_acute, 40)},
      {"41 two-byte characters cut", repeat(e_acute, 41), repeat(e_acute, 37) + "..."},
      {"40 CJK characters kept", repeat(kanji, 40), repeat(kanji, 40)},
      {"41 four-byte emoji cut", repeat(tomato, 41), repeat(tomato, 37) + "..."},
      {"20 two-code-point emoji are 40", repeat(thumbs, 20), repeat(thumbs, 20)},
      {"cut may split an emoji between its code points", "a" + repeat(thumbs, 20),
       "a" + repeat(thumbs, 18) + "..."},
      {"no trimming", "  spaced  ", "  spaced  "},
      {"three full stops, never U+2026", repeat("x", 100), repeat("x", 37) + "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_title("\u25B6", c.title), "\u25B6 " + c.shown) << c.name;
  }
}

TEST(FormatTitle, EveryBadByteCountsAsOneCodePointShownAsReplacement) {
  const std::string replacement = "\uFFFD";
  // A truncated or overlong sequence, or an encoded surrogate, gives one replacement per byte, so
  // the three-byte surrogate shows as three. Each replacement counts once toward the 40.
  const TitleCase cases[] = {
      {"lone continuation bytes", repeat("\x80", 40), repeat(replacement, 40)},
      {"41 bad bytes are shortened", repeat("\xFF", 41), repeat(replacement, 37) + "..."},
      {"truncated sequence at the end", "ab\xE6\x97", "ab" + repeat(replacement, 2)},
      {"overlong encoding", "\xC0\xAF", repeat(replacement, 2)},
      {"encoded surrogate", "\xED\xA0\x80", repeat(replacement, 3)},
      {"valid text around a bad byte", "x\xFEy", "x" + replacement + "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_title("Next:", c.title), "Next: " + c.shown) << c.name;
  }
}

TEST(FormatTitle, MegabyteTitleIsCut) {
  // 1 << 20 is 1,048,576 bytes, still cut to 37 characters and "...".
  const std::string huge(1 << 20, 'z');
  EXPECT_EQ(format_title("\u21A9", huge), "\u21A9 " + repeat("z", 37) + "...");
}

}  // namespace
}  // namespace orvu::tray
