/*
 * Checks offers_update, which decides whether an offered version is an update over the current
 * one, both with and without downgrades allowed. Also checks parse_offered_version and
 * version_text, which read offered text and write it back without its leading "v"s.
 */
#include <gtest/gtest.h>

#include "updates/version_order.h"

namespace orvu::updates {
namespace {

// Records a parse failure but returns a default version, so the rest of the cases still run.
config::SemanticVersion v(const std::string& text) {
  auto version = parse_offered_version(text);
  EXPECT_TRUE(version.ok()) << text;
  return version.ok() ? version.value() : config::SemanticVersion{};
}

struct OrderCase {
  const char* offered;
  const char* current;
  bool update;
  bool update_allowing_downgrades;
};

// With downgrades allowed, every differing pair counts as an update; only the equal pairs expect
// false in both columns.
TEST(VersionOrder, DecidesWhetherAnOfferIsAnUpdate) {
  // The last case puts the largest 64-bit unsigned value in the major part, so parsing must hold
  // that full range.
  const OrderCase cases[] = {
      {"1.2.4", "1.2.3", true, true},
      {"1.2.3", "1.2.3", false, false},
      {"1.2.2", "1.2.3", false, true},
      {"1.2.3+2", "1.2.3+1", true, true},  // build metadata still orders
      {"1.2.3+1", "1.2.3+2", false, true},
      {"1.2.3+1", "1.2.3", true, true},
      {"1.2.3-beta", "1.2.3", false, true},  // a pre-release ranks below its release
      {"1.2.3", "1.2.3-beta", true, true},
      {"1.2.3-beta.2", "1.2.3-beta.11", false, true},  // numeric identifiers by value
      {"1.2.3-beta.11", "1.2.3-beta.2", true, true},
      {"1.2.3-alpha", "1.2.3-1", true, true},        // alphanumeric above numeric
      {"1.2.3-alpha.1", "1.2.3-alpha", true, true},  // longer list above its prefix
      {"1.2.3-beta", "1.2.3-alpha", true, true},
      {"2.0.0", "1.99.99", true, true},
      {"0.10.0", "0.9.0", true, true},
      {"v1.2.4", "1.2.3", true, true},
      {"vvv1.2.3", "1.2.3", false, false},  // leading "v"s are dropped
      {"18446744073709551615.0.0", "1.0.0", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offers_update(v(c.offered), v(c.current), false), c.update)
        << c.offered << " vs " << c.current;
    EXPECT_EQ(offers_update(v(c.offered), v(c.current), true), c.update_allowing_downgrades)
        << c.offered << " vs " << c.current << " allowing downgrades";
  }
}

TEST(VersionOrder, ReadsOfferedVersionsWithoutLeadingVs) {
  EXPECT_EQ(version_text(v("v1.0.0-rc.1+build.7")), "1.0.0-rc.1+build.7");
  EXPECT_EQ(version_text(v("vv0.1.7")), "0.1.7");
  // Rejected inputs: empty text, no numbers, too few or too many parts, a leading zero, an empty
  // pre-release or build, an upper-case "V", a leading space, and a numeric pre-release identifier
  // with a leading zero.
  for (const char* bad :
       {"", "v", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "V1.2.3", " 1.2.3", "1.2.3-01"}) {
    EXPECT_FALSE(parse_offered_version(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace orvu::updates
