/*
 * Checks the argument readers. required_arg and optional_arg read one key from a parsed body and
 * check its kind, and parse_json_text turns raw text into JSON within a nesting limit. Each
 * failure text names the key and the command and describes the value found. A set bytes flag makes
 * any key read fail, since a bytes payload has no keys.
 */
#include <gtest/gtest.h>

#include "shell/call_json.h"

namespace shell {
namespace {

TEST(CallJson, ReadsRequiredAndOptionalArgumentsWithTheirErrorTexts) {
  struct Case {
    const char* body;
    bool required;
    ArgKind kind;
    const char* expected;  // error text, or "" for success
  };
  // A body that is not an object, such as an array, has no keys, so it reads as a missing key.
  // Null counts as absent for an optional argument but as the wrong type for a required one, and a
  // negative integer fails the unsigned kind.
  const Case cases[] = {
      {R"({"url":"https://x"})", true, ArgKind::String, ""},
      {R"({})", true, ArgKind::String,
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {R"([1,2])", true, ArgKind::String,
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {R"({"url":5})", true, ArgKind::String,
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {R"({"url":1.5})", true, ArgKind::String,
       "invalid args `url` for command `open_url`: invalid type: floating point `1.5`, expected a "
       "string"},
      {R"({"url":null})", true, ArgKind::String,
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {R"({"url":{}})", true, ArgKind::Boolean,
       "invalid args `url` for command `open_url`: invalid type: map, expected a boolean"},
      {R"({"url":[]})", true, ArgKind::Unsigned,
       "invalid args `url` for command `open_url`: invalid type: sequence, expected u64"},
      {R"({"url":-1})", true, ArgKind::Unsigned,
       "invalid args `url` for command `open_url`: invalid type: integer `-1`, expected u64"},
      {R"({"url":null})", false, ArgKind::String, ""},
      {R"({})", false, ArgKind::String, ""},
      {R"({"url":true})", false, ArgKind::String,
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto body = nlohmann::json::parse(c.body);
    // Each branch runs one reader in a lambda and keeps only its error text, with empty meaning
    // success, so one table covers both readers.
    const std::string error = c.required ? [&] {
      auto read = required_arg(body, false, "open_url", "url", c.kind);
      return read ? std::string() : read.error().message;
    }()
                                         : [&] {
      auto read = optional_arg(body, false, "open_url", "url", c.kind);
      return read ? std::string() : read.error().message;
    }();
    EXPECT_EQ(error, c.expected);
  }
}

TEST(CallJson, BytesBodyHasNoValueForAnyKey) {
  for (bool required : {true, false}) {
    // The body is null and the bytes flag is set, and the required and optional readers fail with
    // the same text.
    const std::string error =
        required ? required_arg(nullptr, true, "exit", "code", ArgKind::Integer).error().message
                 : optional_arg(nullptr, true, "exit", "code", ArgKind::Integer).error().message;
    EXPECT_EQ(error,
              "invalid args `code` for command `exit`: command exit expected a value for key code "
              "but the IPC call "
              "used a bytes payload");
  }
}

TEST(CallJson, RefusesMalformedAndTooDeepBodiesBeforeParsing) {
  EXPECT_EQ(parse_json_text("{\"a\":", "listen").error().message,
            "invalid args for command `listen`: the body is not valid JSON");
  EXPECT_EQ(parse_json_text("", "listen").error().message,
            "invalid args for command `listen`: the body is not valid JSON");
  // One level more than kMaxJsonDepth is refused with its own text before any parse; exactly
  // kMaxJsonDepth levels still parse.
  const std::string deep(kMaxJsonDepth + 1, '[');
  EXPECT_EQ(parse_json_text(deep + std::string(kMaxJsonDepth + 1, ']'), "emit").error().message,
            "invalid args for command `emit`: nested deeper than 512 levels");
  // Brackets inside strings are text, not nesting.
  const std::string quoted = "{\"a\":\"" + std::string(100000, '[') + "\\\"[\"}";
  EXPECT_TRUE(parse_json_text(quoted, "emit").ok());
  const std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json_text(at_limit, "emit").ok());
}

}  // namespace
}  // namespace shell
