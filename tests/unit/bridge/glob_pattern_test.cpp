/*
 * Checks the glob matcher that parse_glob builds and glob_matches runs. A pattern must cover the
 * whole subject, with case counted. "*" spans any run, including "/" and nothing at all. "?" takes
 * one character, and a bracket class picks from listed characters or ranges, or excludes them
 * after "!". Unclosed, empty or reversed classes fail to parse, and an undecodable byte is matched
 * literally or by "?".
 */
#include <gtest/gtest.h>

#include <string>

#include "config/glob_pattern.h"

namespace orvu::config {
namespace {

struct Case {
  const char* pattern;
  std::string subject;
  bool matches;
};

TEST(GlobPattern, MatchesWholeSubjects) {
  // In the last case the subject is 5000 "a" characters with no "b", so every placement of the
  // four stars fails to align; the match must still return false.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "Main", false},
      {"main", "", false},
      {"mini", "main", false},
      {"*", "", true},
      {"*", "any/thing at all", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"m?n", "m\xC3\xA9n", true},  // "?" is one character, not one byte
      {"[mn]ain", "nain", true},
      {"[!mn]ain", "main", false},
      {"[a-c]x", "bx", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"a\\*", "a\\bc", true},  // a backslash is an ordinary character
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "MAILTO:someone@example.com", false},
      {"http://*", "https://example.com", false},
      {"https://*", "https://example.com/a?b#c", true},
      {"https://*", "file:///etc/passwd", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a*a*a*a*b", std::string(5000, 'a'), false},
  };
  for (const Case& c : cases) {
    auto pattern = parse_glob(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    // The subject is cut to 60 characters in the failure message so the 5000-character case stays
    // readable.
    EXPECT_EQ(glob_matches(pattern.value(), c.subject), c.matches)
        << c.pattern << " vs " << c.subject.substr(0, 60);
  }
}

// "*" crosses "/" so that one pattern covers every path under the origin; the origin itself is
// literal up to and including the "/" that ends it, so no other origin can be reached.
TEST(GlobPattern, OriginPatternCoversItsPathsAndNothingElse) {
  auto pattern = parse_glob("https://orvu.app/*");
  ASSERT_TRUE(pattern);
  // The last address names another origin only inside its path and query, which the trailing "*"
  // still covers.
  for (const char* inside : {"https://orvu.app/", "https://orvu.app/app/", "https://orvu.app/mini",
                             "https://orvu.app/a/b/c?x=https://evil.com#/frag"}) {
    EXPECT_TRUE(glob_matches(pattern.value(), inside)) << inside;
  }
  // Each outside address departs from the literal prefix before the "*": a longer host,
  // credentials, a port, another origin first, another scheme, a missing slash or a changed case.
  for (const char* outside :
       {"https://orvu.app.evil.com/", "https://orvu.app@evil.com/", "https://orvu.app:444/",
        "https://evil.com/https://orvu.app/", "http://orvu.app/", "https://orvu.app",
        "https://orvu.apps/", "HTTPS://orvu.app/"}) {
    EXPECT_FALSE(glob_matches(pattern.value(), outside)) << outside;
  }
}

TEST(GlobPattern, RejectsBrokenClasses) {
  // In "[]" the "]" right after "[" is a member, as the "[]]" case shows, so the class is never
  // closed; "[z-a]" runs its range backwards.
  for (const char* broken : {"[abc", "main[", "[!", "[]", "[z-a]"})
    EXPECT_FALSE(parse_glob(broken)) << broken;
}

TEST(GlobPattern, InvalidUtf8MatchesOnlyAWildcard) {
  // A truncated multi-byte sequence matches itself byte for byte but not when a continuation byte
  // follows, and "?" accepts a byte that starts no valid sequence as one character.
  auto literal = parse_glob("a\xC3");
  auto one = parse_glob("a?");
  ASSERT_TRUE(literal && one);
  EXPECT_TRUE(glob_matches(literal.value(), "a\xC3"));
  EXPECT_FALSE(glob_matches(literal.value(), "a\xC3\xA9"));
  EXPECT_TRUE(glob_matches(one.value(), "a\xFF"));
}

}  // namespace
}  // namespace orvu::config
