// Glob patterns over window labels, web view labels and addresses: parsed once when the
// configuration is created, matched on every call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace orvu::config {

struct GlobToken {
  enum class Kind { Literal, AnyChar, AnySequence, Class };
  Kind kind = Kind::Literal;
  char32_t literal = 0;
  bool negated = false;                               // Class only: "[!...]"
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class only: inclusive
};

struct GlobPattern {
  std::string text;
  std::vector<GlobToken> tokens;
};

// Syntax: "*" any run of characters, "/" included (a run of stars is one star); "?" one
// character; "[abc]", "[a-z]", "[!a-z]" one character of (or not of) the class, where "]" right
// after "[" or "[!" is a member. Everything else, "\" included, stands for itself. Characters are
// Unicode code points. Fails on a "[" without its closing "]" and on a reversed range.
shell::Result<GlobPattern> parse_glob(std::string_view text);

// Whole-subject match, case-sensitive. Runs in time proportional to pattern × subject at worst
// and never recurses, so long subjects are safe.
bool glob_matches(const GlobPattern& pattern, std::string_view subject);

}  // namespace orvu::config
