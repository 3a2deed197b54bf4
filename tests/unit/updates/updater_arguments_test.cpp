/*
 * Tests how IPC argument bodies for the updater commands become option structs.
 * read_check_arguments handles check, read_download_arguments handles download and
 * download_and_install, and read_install_arguments handles install. Each takes the parsed body and
 * a flag saying the call carried a bytes payload instead of JSON. The download reader also takes
 * the command name it reports in errors. Every error text follows one pattern: the key, the
 * command, then the reason.
 */
#include <gtest/gtest.h>

#include "updates/updater_arguments.h"

namespace orvu::updates {
namespace {

// Headers arrive as a list of [name, value] pairs and keep their order. timeout becomes
// timeout_ms, and allowDowngrades becomes allow_downgrades.
TEST(UpdaterArguments, ReadsEveryOptionOfACheck) {
  // Bodies as the page's JSON text parses: whole numbers >= 0 are unsigned.
  auto options = read_check_arguments(nlohmann::json::parse(R"({
      "headers": [["X-A", "1"], ["Accept", "text/plain"]], "timeout": 2500,
      "proxy": "http://proxy:8080", "target": "linux", "allowDowngrades": true})"),
                                      false);
  ASSERT_TRUE(options.ok()) << options.error().message;
  EXPECT_EQ(options.value().headers, (Headers{{"X-A", "1"}, {"Accept", "text/plain"}}));
  EXPECT_EQ(options.value().timeout_ms, 2500u);
  EXPECT_EQ(options.value().proxy, "http://proxy:8080");
  EXPECT_EQ(options.value().target, "linux");
  EXPECT_TRUE(options.value().allow_downgrades);

  // Absent and null are the same: no value.
  for (const char* body :
       {"{}",
        R"({"headers":null,"timeout":null,"proxy":null,"target":null,"allowDowngrades":null})"}) {
    // Both bodies must give empty headers, no timeout, proxy or target, and downgrades off.
    auto none = read_check_arguments(nlohmann::json::parse(body), false);
    ASSERT_TRUE(none.ok()) << body;
    EXPECT_TRUE(none.value().headers.empty());
    EXPECT_FALSE(none.value().timeout_ms || none.value().proxy || none.value().target);
    EXPECT_FALSE(none.value().allow_downgrades);
  }
}

// In the download readers headers is optional rather than defaulted. Unset means the check's
// headers are reused later, while an empty list replaces them with none. rid and onEvent are
// required, and onEvent is kept as the text given.
TEST(UpdaterArguments, DownloadKeepsTheCheckHeadersUnlessGivenAndReadsTheHandles) {
  auto kept = read_download_arguments(
      nlohmann::json::parse(R"({"rid": 3, "onEvent": "__orvu_channel__:1"})"), false, "download");
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept.value().rid, 3u);
  EXPECT_EQ(kept.value().on_event, "__orvu_channel__:1");
  EXPECT_FALSE(kept.value().options.headers);  // nothing given: the check's headers stay
  auto replaced = read_download_arguments(
      nlohmann::json::parse(R"({"rid": 3, "onEvent": "c", "headers": [], "timeout": 10})"), false,
      "download_and_install");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced.value().options.headers, Headers{});  // given empty: replaces them
  EXPECT_EQ(replaced.value().options.timeout_ms, 10u);

  auto install =
      read_install_arguments(nlohmann::json::parse(R"({"updateRid": 1, "bytesRid": 2})"), false);
  ASSERT_TRUE(install.ok());
  EXPECT_EQ(install.value().update_rid, 1u);
  EXPECT_EQ(install.value().bytes_rid, 2u);
}

// Messages are compared exactly. Headers must be a sequence, and each entry a pair of two strings.
// timeout must be a non-negative whole number, so both -1 and 1.5 fail. A missing required key
// names both the command and the key. A number given as a string is not converted.
TEST(UpdaterArguments, ErrorTextsNameTheCommandAndTheKey) {
  struct Case {
    const char* command;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"check", R"({"headers":{"X-A":"1"}})",
       "invalid args `headers` for command `check`: invalid type: map, expected a sequence"},
      {"check", R"({"headers":[["X-A"]]})",
       "invalid args `headers` for command `check`: invalid value: sequence, expected a [name, "
       "value] pair of strings"},
      {"check", R"({"headers":[["X-A", 1]]})",
       "invalid args `headers` for command `check`: invalid value: sequence, expected a [name, "
       "value] pair of strings"},
      {"check", R"({"timeout":-1})",
       "invalid args `timeout` for command `check`: invalid type: integer `-1`, expected u64"},
      {"check", R"({"timeout":1.5})",
       "invalid args `timeout` for command `check`: invalid type: floating point `1.5`, expected "
       "u64"},
      {"check", R"({"allowDowngrades":"yes"})",
       "invalid args `allowDowngrades` for command `check`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"download", R"({"onEvent":"c"})",
       "invalid args `rid` for command `download`: command download missing required key rid"},
      {"download_and_install", R"({"rid":1})",
       "invalid args `onEvent` for command `download_and_install`: command download_and_install "
       "missing required key onEvent"},
      {"install", R"({"updateRid":1})",
       "invalid args `bytesRid` for command `install`: command install missing required key "
       "bytesRid"},
      {"install", R"({"updateRid":"1","bytesRid":2})",
       "invalid args `updateRid` for command `install`: invalid type: string \"1\", expected u64"},
  };
  // Picks the reader by command name. download and download_and_install share one reader, which
  // receives the name for its messages.
  for (const Case& c : cases) {
    const auto body = nlohmann::json::parse(c.body);
    const std::string command = c.command;
    std::string error;
    if (command == "check") {
      auto read = read_check_arguments(body, false);
      error = read.ok() ? "" : read.error().message;
    } else if (command == "install") {
      auto read = read_install_arguments(body, false);
      error = read.ok() ? "" : read.error().message;
    } else {
      auto read = read_download_arguments(body, false, command);
      error = read.ok() ? "" : read.error().message;
    }
    EXPECT_EQ(error, c.error) << c.body;
  }
  // A bytes body has no keys: even an optional one is reported.
  auto bytes = read_check_arguments(nullptr, true);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().message,
            "invalid args `headers` for command `check`: command check expected a value for key "
            "headers but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace orvu::updates
