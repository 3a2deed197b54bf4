/*
 * Tests reading an updater release document from parsed JSON: which fields are required, and the
 * exact error texts when they are missing or malformed. It also covers how version and pub_date
 * are normalised and the RFC 3339 parse and format round trip. Finally it checks how
 * find_download_source picks a platform entry or falls back to the top-level url and signature.
 * Every lookup test first goes through read_release_document, so reading rules and lookup rules
 * are tested together.
 */
#include <gtest/gtest.h>

#include "updates/release_document.h"
#include "updates/version_order.h"

namespace orvu::updates {
namespace {

// A case passes when an ok result meets an empty expected error, or when the error message matches
// exactly. A name field such as v1.0.0 can stand in for version, and pub_date is checked against
// the calendar: 2024-02-29 is a leap day, 2023-02-29 is not. Two-part versions are refused. url
// and signature may come from the top level or from a platforms entry. A non-object body fails
// with its own text.
TEST(ReleaseDocument, ReadsBodiesOrFailsWithTheirTexts) {
  const struct {
    const char* body;
    const char* error;  // empty: valid
  } cases[] = {
      {R"({"version":"1.0.0","url":"https://d.example/p.tar.gz","signature":"s"})", ""},
      {R"({"name":"v1.0.0","url":"https://d.example/p.tar.gz","signature":"s"})", ""},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.example/p","signature":"s"}}})",
       ""},
      {R"({"version":"1.0.0","pub_date":"2024-02-29T10:00:00.5+02:00","url":"https://d.example/p","signature":"s"})",
       ""},
      {R"({"version":"1.0.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://d.example/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","pub_date":"2023-02-29T10:00:00Z","url":"https://d.example/p","signature":"s"})",
       "invalid value for `pub_date`: the 'day' component was out of range"},
      {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://d.example/p","signature":"s"})",
       "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {R"({"url":"https://d.example/p","signature":"s"})", "missing field `version`"},
      {R"({"version":"1.0","url":"https://d.example/p","signature":"s"})",
       "unexpected version form"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.example/p"}}})",
       "missing field `signature`"},
      {R"({"version":"1.0.0","url":"not an address","signature":"s"})",
       "relative URL without a base"},
      {R"({"version":1,"url":"https://d.example/p","signature":"s"})",
       "invalid type: number `1`, expected a string"},
      {R"([1,2])", "invalid type: sequence, expected a release document object"},
  };
  for (const auto& c : cases) {
    auto document = read_release_document(nlohmann::json::parse(c.body));
    // The body is streamed into the failure message so a failing case names its input.
    EXPECT_EQ(document.ok() ? "" : document.error().message, c.error) << c.body;
  }
}

// A doubled prefix is stripped: vv2.0.0 reads as 2.0.0. Unknown keys such as extra survive in raw,
// which must equal the parsed body.
TEST(ReleaseDocument, KeepsNotesDateAndRawDocument) {
  const auto body = nlohmann::json::parse(
      R"({"version":"vv2.0.0","notes":"Fixes","pub_date":"2020-06-22T19:25:57Z","url":"https://d.example/p","signature":"s","extra":1})");
  auto document = read_release_document(body);
  ASSERT_TRUE(document.ok()) << document.error().message;
  EXPECT_EQ(version_text(document.value().version), "2.0.0");
  EXPECT_EQ(document.value().notes, "Fixes");
  EXPECT_EQ(format_rfc3339(*document.value().pub_date).value(), "2020-06-22T19:25:57Z");
  EXPECT_EQ(document.value().raw, body);
}

// Formatting turns a lowercase t and z into upper case and trims trailing zeros of the fraction
// (.120 becomes .12). A non-UTC offset such as -05:30 is kept as given, and a leap second at
// 23:59:60 is kept.
TEST(ReleaseDocument, FormatsTimesInRfc3339) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2020-06-22T19:25:57Z", "2020-06-22T19:25:57Z"},
      {"2020-06-22t19:25:57.120z", "2020-06-22T19:25:57.12Z"},
      {"2020-06-22T19:25:57-05:30", "2020-06-22T19:25:57-05:30"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) {
    auto time = parse_rfc3339(c.in);
    ASSERT_TRUE(time.ok()) << c.in << ": " << time.error().message;
    EXPECT_EQ(format_rfc3339(time.value()).value(), c.out);
  }
  // Refused inputs: a date alone, a time with no offset, month 13, hour 24, text after the offset,
  // and second 60 at a time other than 23:59, such as 12:00:60.
  for (const char* bad :
       {"2020-06-22", "2020-06-22T19:25:57", "2020-13-01T00:00:00Z", "2020-06-22T24:00:00Z",
        "2020-06-22T19:25:57Zjunk", "2020-06-22T12:00:60Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad).ok()) << bad;
  }
}

// For Darwin on arm64 the keys tried are darwin-aarch64-app first, then darwin-aarch64. An
// explicit target replaces both and is looked up alone, even when it names another platform. A
// document with no platforms object falls back to its top-level url and signature.
TEST(ReleaseDocument, FindsThePlatformEntryOrNamesTheKeysTried) {
  const Platform mac = platform_for("Darwin", "arm64");
  // Builds a version 1.0.0 document around the given platforms object. value() assumes the read
  // succeeds.
  auto with = [](const char* platforms) {
    return read_release_document(
               nlohmann::json::parse(std::string(R"({"version":"1.0.0","platforms":)") + platforms +
                                     "}"))
        .value();
  };
  const auto both = with(R"({"darwin-aarch64":{"url":"https://d.example/b","signature":"b"},
                             "darwin-aarch64-app":{"url":"https://d.example/a","signature":"a"}})");
  EXPECT_EQ(find_download_source(both, mac, nullptr).value().url, "https://d.example/a");
  const auto fallback = with(R"({"darwin-aarch64":{"url":"https://d.example/b","signature":"b"}})");
  EXPECT_EQ(find_download_source(fallback, mac, nullptr).value().signature, "b");

  const auto other = with(R"({"windows-x86_64":{"url":"https://d.example/w","signature":"w"}})");
  // The error lists the keys in the order they were tried.
  EXPECT_EQ(find_download_source(other, mac, nullptr).error().message,
            "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were "
            "found in the "
            "response `platforms` object");
  const std::string target = "darwin-universal";
  EXPECT_EQ(find_download_source(both, mac, &target).error().message,
            "the platform `darwin-universal` was not found in the response `platforms` object");
  const std::string windows = "windows-x86_64";
  EXPECT_EQ(find_download_source(other, mac, &windows).value().url, "https://d.example/w");

  const auto top = read_release_document(
                       nlohmann::json::parse(
                           R"({"version":"1.0.0","url":"https://d.example/t","signature":"t"})"))
                       .value();
  EXPECT_EQ(find_download_source(top, mac, nullptr).value().url, "https://d.example/t");
}

}  // namespace
}  // namespace orvu::updates
