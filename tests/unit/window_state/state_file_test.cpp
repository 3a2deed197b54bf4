/*
 * Checks the state file codec and loader. Encoding must match a fixed layout byte for byte, with
 * labels written in sorted order. Decoding must accept whatever encoding produces, plus unknown
 * keys and surrounding blanks, and must reject the whole file on any wrong type, out-of-range
 * number, duplicate key or label, extra content, or unparseable or oversized input. The rejection
 * table builds most of its inputs by editing the one valid file text, so each case differs from a
 * valid file in a single respect.
 */
#include "window_state/state_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "window_state/test_support.h"

namespace orvu::window_state {
namespace {

using testing::file_text;

// Positional fields in the order of the keys in kMainFile (width, height, x, y, prev_x, prev_y,
// then the four flags), as the byte-for-byte test below requires.
constexpr WindowRecord kMain{840, 1600, 312, 96, 312, 96, false, true, true, false};

// The exact encoding of kMain: two-blank indent, keys in fixed order, and no trailing newline.
const char* const kMainFile = R"({
  "main": {
    "width": 840,
    "height": 1600,
    "x": 312,
    "y": 96,
    "prev_x": 312,
    "prev_y": 96,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// A valid record text with `replace` put in place of `find`.
std::string main_file_with(const std::string& find, const std::string& replace) {
  std::string text = kMainFile;
  // Only the first occurrence is replaced; a pattern that is not found is reported as a failure
  // that names the pattern.
  const size_t at = text.find(find);
  EXPECT_NE(at, std::string::npos) << find;
  return text.replace(at, find.size(), replace);
}

TEST(StateFile, EncodesByteForByteInTheWrittenLayout) {
  // Labels are written in sorted order: "zeta" is given first but "alpha" comes out first, and
  // `other` checks that the signed limits are written in full.
  auto text = encode_state_file({{"main", kMain}});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), kMainFile);

  const WindowRecord other{1, 2, -3, -2147483648, 2147483647, 0, true, false, false, true};
  auto two = encode_state_file({{"zeta", kMain}, {"alpha", other}});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.value(), file_text({{"alpha", other}, {"zeta", kMain}}));

  // An empty cache is written as two characters with no newline, unlike the indented layout.
  EXPECT_EQ(encode_state_file({}).value(), "{}");
}

TEST(StateFile, EncodedLabelsAreEscapedAndInvalidUtf8IsAnError) {
  auto text = encode_state_file({{"a\"b\\c\nd", kMain}});
  ASSERT_TRUE(text.ok());
  // The quote, backslash and newline in the label each come out as a JSON escape.
  EXPECT_THAT(text.value(), ::testing::StartsWith("{\n  \"a\\\"b\\\\c\\nd\": {"));
  EXPECT_FALSE(encode_state_file({{"bad\xff", kMain}}).ok());
}

TEST(StateFile, DecodesWhatItEncodes) {
  // The round trip covers a non-ASCII label and a default-constructed record, not just the sample
  // values.
  const RecordCache records{{"main", kMain},
                            {"settings", {7, 8, -9, -10, -11, -12, true, false, false, true}},
                            {"ünïcode ✓", {}}};
  auto decoded = decode_state_file(encode_state_file(records).value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), records);
}

TEST(StateFile, AcceptsExtraKeysAndUnknownLabels) {
  // Unknown keys inside a record, including nested objects, arrays, nulls and fractions, are
  // skipped rather than rejected.
  const std::string text = main_file_with(
      "\"fullscreen\": false",
      R"("fullscreen": false, "note": {"deep": [1, {"x": null}], "s": "t"}, "z": 1.5)");
  // substr(1) drops the opening brace of `text`, so an "other" record is spliced in ahead of
  // "main" and both must decode.
  auto decoded =
      decode_state_file("{\"other\": " + testing::record_text(kMain) + ", " + text.substr(1));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), (RecordCache{{"main", kMain}, {"other", kMain}}));

  EXPECT_EQ(decode_state_file("{}").value(), RecordCache{});
  // Blanks and newlines around the object, and inside an empty one, are accepted.
  EXPECT_EQ(decode_state_file(" \n{ } \n").value(), RecordCache{});
}

TEST(StateFile, TakesTheFullRangeOfEachNumber) {
  // 4294967295 is the largest unsigned 32-bit value and must survive for width.
  auto decoded = decode_state_file(main_file_with("\"width\": 840", "\"width\": 4294967295"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().at("main").width, 4294967295u);

  std::string extremes = main_file_with("\"x\": 312", "\"x\": -2147483648");
  // 7 is the length of "\"y\": 96", so exactly that key and value are swapped for the signed
  // maximum.
  extremes = extremes.replace(extremes.find("\"y\": 96"), 7, "\"y\": 2147483647");
  decoded = decode_state_file(extremes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().at("main").x, -2147483648);
  EXPECT_EQ(decoded.value().at("main").y, 2147483647);
}

// `name` becomes the test name through the generator at the end of the instantiation.
struct Rejected {
  const char* name;
  std::string text;
};

class StateFileRejects : public ::testing::TestWithParam<Rejected> {};

// Every case must fail as a whole; a partly decoded cache does not count as success.
TEST_P(StateFileRejects, TheWholeFile) {
  auto decoded = decode_state_file(GetParam().text);
  EXPECT_FALSE(decoded.ok());
}

// The main file with one more record in front of "main".
std::string second_record(const std::string& record, const std::string& label = "other") {
  // Inserting at offset 1, right after the opening brace, puts the extra record first with its
  // trailing comma, so the result stays valid apart from whatever the record itself breaks.
  return std::string(kMainFile).insert(1, "\n  \"" + label + "\": " + record + ",");
}

// Limits are probed one past each end: 4294967296 for width, 2147483648 and -2147483649 for x.
// "8.4e2" equals 840 but is still refused, so numbers must be written as plain integers. Removing
// the comma together with "prev_y" keeps the text well formed, so only the missing key can cause
// the rejection. Duplicates are refused even for unknown keys and inside skipped values.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFileRejects,
    ::testing::Values(
        Rejected{"MissingKey", main_file_with(",\n    \"prev_y\": 96", "")},
        Rejected{"MissingKeyInOneOfTwoRecords",
                 second_record(R"({"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0,
                     "maximized": false, "visible": true, "decorated": true, "fullscreen": false})")},
        Rejected{"DuplicateKeyInRecord", main_file_with("\"x\": 312", "\"x\": 312, \"x\": 312")},
        Rejected{"DuplicateExtraKeyInRecord",
                 main_file_with("\"x\": 312", "\"a\": 1, \"x\": 312, \"a\": 1")},
        Rejected{"DuplicateKeyInsideExtraValue",
                 main_file_with("\"x\": 312", "\"a\": {\"b\": 1, \"b\": 2}, \"x\": 312")},
        Rejected{"DuplicateLabel", second_record(testing::record_text(kMain), "main")},
        Rejected{"NegativeWidth", main_file_with("\"width\": 840", "\"width\": -1")},
        Rejected{"WidthAbove32Bits", main_file_with("\"width\": 840", "\"width\": 4294967296")},
        Rejected{"XAbove32Bits", main_file_with("\"x\": 312", "\"x\": 2147483648")},
        Rejected{"XBelow32Bits", main_file_with("\"x\": 312", "\"x\": -2147483649")},
        Rejected{"HugeNumber", main_file_with("\"y\": 96", "\"y\": 1" + std::string(400, '0'))},
        Rejected{"Above64Bits", main_file_with("\"y\": 96", "\"y\": 18446744073709551616")},
        Rejected{"FractionalWidth", main_file_with("\"width\": 840", "\"width\": 840.5")},
        Rejected{"FloatWidth", main_file_with("\"width\": 840", "\"width\": 8.4e2")},
        Rejected{"StringNumber", main_file_with("\"height\": 1600", "\"height\": \"1600\"")},
        Rejected{"NullNumber", main_file_with("\"prev_x\": 312", "\"prev_x\": null")},
        Rejected{"NumberForBoolean", main_file_with("\"visible\": true", "\"visible\": 1")},
        Rejected{"BooleanForNumber", main_file_with("\"x\": 312", "\"x\": true")},
        Rejected{"ObjectForNumber", main_file_with("\"x\": 312", "\"x\": {}")},
        Rejected{"ArrayForBoolean", main_file_with("\"maximized\": false", "\"maximized\": []")},
        Rejected{"RecordNotObject", std::string(R"({"main": [1, 2]})")},
        Rejected{"RecordScalar", std::string(R"({"main": 5})")},
        Rejected{"TopLevelArray", "[" + std::string(kMainFile) + "]"},
        Rejected{"TopLevelScalar", std::string("42")}, Rejected{"Empty", std::string("")},
        Rejected{"TrailingGarbage", std::string(kMainFile) + "x"},
        Rejected{"TwoObjects", std::string(kMainFile) + "{}"},
        Rejected{"NulThenMore", std::string(kMainFile) + std::string(1, '\0') + "{}"},
        Rejected{"Truncated", std::string(kMainFile).substr(0, 100)},
        Rejected{"Comment", std::string("/* c */") + kMainFile},
        Rejected{"InvalidUtf8InLabel", std::string(kMainFile).replace(5, 4, "m\xc3\x28n")},
        Rejected{"InvalidUtf8InExtraValue",
                 main_file_with("\"x\": 312", "\"note\": \"\xed\xa0\x80\", \"x\": 312")},
        Rejected{"LoneSurrogateEscape",
                 main_file_with("\"x\": 312", "\"note\": \"\\udc00\", \"x\": 312")},
        Rejected{"DeepNesting",
                 main_file_with("\"x\": 312", "\"n\": " + std::string(100000, '[') +
                                                  std::string(100000, ']') + ", \"x\": 312")},
        Rejected{"MegabytesOfOpenBrackets", std::string(3 << 20, '[')},
        Rejected{"MegabytesOfNestedObjects", "{\"a\":{\"b\":" +
                                                 [] {
                                                   // Builds 400000 unclosed openings of five bytes
                                                   // each, about two million bytes of nesting with no
                                                   // end.
                                                   std::string s;
                                                   for (int i = 0; i < 400000; ++i) s += "{\"k\":";
                                                   return s;
                                                 }()}),
    [](const auto& test) { return std::string(test.param.name); });

// The fixed seed keeps the bytes the same on every run.
TEST(StateFile, RejectsMegabytesOfRandomBytesWithoutCrashing) {
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    std::string garbage(1 << 20, '\0');
    // Each byte keeps the low eight bits of the generator output.
    for (char& c : garbage) c = static_cast<char>(random());
    // On odd rounds the first byte is an opening brace, so decoding starts into an object instead
    // of failing on the first byte.
    if (round % 2) garbage[0] = '{';
    EXPECT_FALSE(decode_state_file(garbage).ok());
  }
}

TEST(StateFile, LoadRefusesMissingAndOversizedFiles) {
  testing::TemporaryFolder folder;
  EXPECT_FALSE(load_state_file(folder.path() / "none.json").ok());
  // The path of the folder itself must also be refused.
  EXPECT_FALSE(load_state_file(folder.path()).ok());  // a folder, not a file

  testing::write_text(folder.path() / "ok.json", kMainFile);
  auto loaded = load_state_file(folder.path() / "ok.json");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().at("main"), kMain);

  // A valid object padded with blanks far beyond any real state file.
  testing::write_text(folder.path() / "big.json",
                      std::string(kMainFile) + std::string(5 << 20, ' '));
  // Trailing blanks are accepted by the decoder, so this five-mebibyte file can only be refused
  // for its size.
  EXPECT_FALSE(load_state_file(folder.path() / "big.json").ok());
}

}  // namespace
}  // namespace orvu::window_state
