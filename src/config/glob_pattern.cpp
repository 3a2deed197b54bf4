/*
 * Compiles glob patterns into tokens and matches them, both working on code points decoded from
 * UTF-8, so "?" and classes consume whole characters. "*" matches any run, "?" one character, and
 * brackets a class with "!" negation and ranges. Every other character is literal, since there is
 * no escape. Matching walks pattern and subject together and, on a mismatch, returns to the last
 * star and lets it absorb one more character.
 */
#include "config/glob_pattern.h"

namespace orvu::config {
namespace {

// Decodes UTF-8; a byte that does not start a valid sequence becomes a lone surrogate of its own
// (U+DC80..U+DCFF), which no valid character equals.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    char32_t code = length == 1   ? byte
                    : length == 2 ? byte & 0x1F
                    : length == 3 ? byte & 0x0F
                                  : byte & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms are refused by requiring each length's smallest code: C0 80 decodes to 0,
    // below 0x80, and becomes two substitute code points.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid =
        valid && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (valid) {
      out.push_back(code);
      i += length;
    } else {
      out.push_back(0xDC00 + byte);
      ++i;
    }
  }
  return out;
}

bool matches_one(const GlobToken& token, char32_t c) {
  switch (token.kind) {
    case GlobToken::Kind::Literal:
      return token.literal == c;
    case GlobToken::Kind::AnyChar:
      return true;
    case GlobToken::Kind::Class: {
      bool member = false;
      for (const auto& [low, high] : token.ranges) member = member || (low <= c && c <= high);
      return member != token.negated;
    }
    case GlobToken::Kind::AnySequence:
      break;
  }
  return false;
}

}  // namespace

shell::Result<GlobPattern> parse_glob(std::string_view text) {
  GlobPattern pattern;
  pattern.text = std::string(text);
  const std::u32string chars = decode(text);
  size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    GlobToken token;
    // A run of stars becomes one AnySequence token, so "a**b" behaves as "a*b".
    if (c == U'*') {
      while (i < chars.size() && chars[i] == U'*') ++i;
      token.kind = GlobToken::Kind::AnySequence;
      pattern.tokens.push_back(std::move(token));
      continue;
    }
    if (c == U'?') {
      token.kind = GlobToken::Kind::AnyChar;
    } else if (c == U'[') {
      token.kind = GlobToken::Kind::Class;
      size_t j = i + 1;
      if (j < chars.size() && chars[j] == U'!') {
        token.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < chars.size()) {
        // A ']' right after "[" or "[!" is a member, so "[]]" matches ']'.
        if (chars[j] == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        // A '-' forms a range only between two members; before ']' it is a member itself, so
        // "[a-]" holds 'a' and '-'.
        if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
          if (chars[j] > chars[j + 2])
            return shell::make_error("invalid range in pattern " + pattern.text);
          token.ranges.emplace_back(chars[j], chars[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(chars[j], chars[j]);
          ++j;
        }
      }
      if (!closed) return shell::make_error("unclosed character class in pattern " + pattern.text);
      // j is at the closing bracket here; the increment below steps past it.
      i = j;
    } else {
      token.literal = c;
    }
    pattern.tokens.push_back(std::move(token));
    ++i;
  }
  return pattern;
}

bool glob_matches(const GlobPattern& pattern, std::string_view subject) {
  const std::u32string chars = decode(subject);
  const std::vector<GlobToken>& tokens = pattern.tokens;
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t t = 0;
  size_t s = 0;
  // The last star seen and where its run currently ends: on a mismatch the run grows by one.
  size_t star = kNone;
  size_t star_end = 0;
  // Take "a*c" against "abc": 'a' matches, the star records star_end 1, and 'c' fails on 'b'. The
  // star then takes 'b' and 'c' matches at the end. Stars treat '/' like any other character.
  while (s < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == GlobToken::Kind::AnySequence) {
      star = t++;
      star_end = s;
    } else if (t < tokens.size() && matches_one(tokens[t], chars[s])) {
      ++t;
      ++s;
    } else if (star != kNone) {
      t = star + 1;
      s = ++star_end;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == GlobToken::Kind::AnySequence) ++t;
  return t == tokens.size();
}

}  // namespace orvu::config
