/*
 * Tests how update-check requests are built and checked: placeholder substitution in endpoint
 * URLs, version encoding, reading updater settings that may name only https endpoints, and header
 * validation with an added Accept header.
 */
#include <gtest/gtest.h>

#include "updates/endpoints.h"
#include "updates/http_client.h"

namespace orvu::updates {
namespace {

TEST(Endpoints, ReplacesPlainAndPercentEncodedPlaceholders) {
  // From the cases below, the four values fill current_version, target, arch and bundle_type; the
  // + in the version shows which value gets encoded.
  const PlaceholderValues values{"1.0.0+build", "linux", "x86_64", "app"};
  // Cases cover the {{...}} form and the percent-encoded %7B%7B...%7D%7D form in upper and lower
  // hex, a repeated placeholder, and an unknown name, which stays as written.
  struct Case {
    const char* endpoint;
    const char* expected;
  } cases[] = {
      {"https://u.example/api/update/check/{{target}}/{{current_version}}",
       "https://u.example/api/update/check/linux/1.0.0%2Bbuild"},
      {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.example/linux/x86_64/1.0.0%2Bbuild"},
      {"https://u.example/%7b%7bbundle_type%7d%7d?a={{arch}}&b={{bundle_type}}",
       "https://u.example/app?a=x86_64&b=app"},
      {"https://u.example/{{target}}{{target}}/{{unknown}}",
       "https://u.example/linuxlinux/{{unknown}}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_placeholders(c.endpoint, values), c.expected) << c.endpoint;
}

TEST(Endpoints, EncodesOnlyPlusAndControlCharactersOfTheVersion) {
  EXPECT_EQ(encode_version("1.4.0"), "1.4.0");
  // Only + and control characters are encoded, so 1.0.0-rc.1+build.5 becomes 1.0.0-rc.1%2Bbuild.5
  // while - and . pass through.
  EXPECT_EQ(encode_version("1.0.0-rc.1+build.5"), "1.0.0-rc.1%2Bbuild.5");
  // Newline becomes %0A and DEL becomes %7F, yet a literal % stays, so this is not full
  // percent-encoding.
  EXPECT_EQ(encode_version(std::string("1\n2\x7f") + "%"), "1%0A2%7F%");
}

TEST(Endpoints, AcceptsOnlyHttpsEndpoints) {
  const std::string https_only =
      "The configured updater endpoint must use a secure protocol like `https`.";
  const struct {
    nlohmann::json settings;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"endpoints", {"https://api.example/api/update/check/{{target}}/{{current_version}}"}},
        {"pubkey", "k"}},
       ""},
      {{{"endpoints", nlohmann::json::array()}, {"pubkey", "k"}}, ""},
      {{{"endpoints", {"http://api.example/check"}}, {"pubkey", "k"}}, https_only},
      {{{"endpoints", {"https://a.example/x", "HTTP://b.example/y"}}, {"pubkey", "k"}}, https_only},
      {{{"endpoints", {"ftp://a.example/x"}}, {"pubkey", "k"}}, https_only},
      {{{"endpoints", {"not an address"}}, {"pubkey", "k"}}, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto settings = read_updater_settings(c.settings);
    EXPECT_EQ(settings.ok() ? "" : settings.error().message, c.error) << c.settings.dump();
  }
}

TEST(Headers, RejectsInvalidNamesAndValuesAndAddsAcceptOnce) {
  // Spaces and tabs may appear inside values, but a CR/LF that would start a new header line is
  // refused.
  EXPECT_TRUE(validate_headers({{"X-Token", "a b\tc"}, {"Accept", "*/*"}}).ok());
  EXPECT_EQ(validate_headers({{"Bad Name", "x"}}).error().message, "invalid HTTP header name");
  EXPECT_EQ(validate_headers({{"", "x"}}).error().message, "invalid HTTP header name");
  EXPECT_EQ(validate_headers({{"X", "a\r\nInjected: 1"}}).error().message,
            "failed to parse header value");

  // with_accept appends Accept at the end when it is absent, and leaves the list as it is when an
  // accept header in any letter case is already there.
  const Headers added = with_accept({{"X-A", "1"}}, "application/json");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1], (std::pair<std::string, std::string>{"Accept", "application/json"}));
  EXPECT_EQ(with_accept({{"accept", "text/plain"}}, "application/json").size(), 1u);
}

}  // namespace
}  // namespace orvu::updates
