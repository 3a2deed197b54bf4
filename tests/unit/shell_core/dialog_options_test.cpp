/*
 * Tests how dialog arguments are read and how answers are shaped. read_message_options turns
 * message, ask and confirm bodies into a MessageOptions whose kind and button labels default by
 * command. read_file_options does the same for open and save, whose settings sit under an
 * "options" map. message_answer and file_answer turn the user's choice or chosen paths into JSON
 * reply text. filter_patterns turns a filter into case-insensitive glob patterns, and start_place
 * splits a default path into a start folder and file name against a home directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "dialog_options.h"

namespace shell::dialogs {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// An expected outcome: the accept label is always present, a decline label only for commands with
// a second button, and a title only when the body gives one.
struct MessageCase {
  const char* command;
  const char* body;
  MessageKind kind;
  const char* accept;
  std::optional<std::string> decline;
  std::optional<std::string> title;
};

TEST(DialogOptions, MessageCommandsReadTheirTextKindAndButtonLabels) {
  // Defaults follow the command: message shows a lone "Ok", ask shows "Yes" and "No", and confirm
  // shows "Ok" and "Cancel". Kind defaults to Info, and a null title or kind counts as not given.
  const MessageCase cases[] = {
      {"message", R"({"message":"Saved"})", MessageKind::Info, "Ok", std::nullopt, std::nullopt},
      {"message", R"({"message":"Saved","title":"Orvu","kind":"warning","okLabel":"Got it"})",
       MessageKind::Warning, "Got it", std::nullopt, "Orvu"},
      {"ask", R"({"message":"Delete?"})", MessageKind::Info, "Yes", "No", std::nullopt},
      {"ask", R"({"message":"Delete?","kind":"error","yesLabel":"Delete","noLabel":"Keep"})",
       MessageKind::Error, "Delete", "Keep", std::nullopt},
      // ask's labels are yes/no: ok/cancel labels belong to confirm.
      {"ask", R"({"message":"Delete?","okLabel":"Sure","cancelLabel":"Nope"})", MessageKind::Info,
       "Yes", "No", std::nullopt},
      {"confirm", R"({"message":"Leave?","title":null,"kind":null})", MessageKind::Info, "Ok",
       "Cancel", std::nullopt},
      {"confirm", R"({"message":"Leave?","okLabel":"Leave","cancelLabel":"Stay"})",
       MessageKind::Info, "Leave", "Stay", std::nullopt},
      // Labels are taken as written, underscores and markup included.
      {"confirm", R"({"message":"<b>x</b>","okLabel":"_Save <i>"})", MessageKind::Info, "_Save <i>",
       "Cancel", std::nullopt},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    auto options = read_message_options(c.command, json::parse(c.body), false);
    ASSERT_TRUE(options.ok()) << options.error().message;
    // The message text must come back exactly as sent, markup included.
    EXPECT_EQ(options.value().message, json::parse(c.body)["message"]);
    EXPECT_EQ(options.value().kind, c.kind);
    EXPECT_EQ(options.value().accept_label, c.accept);
    EXPECT_EQ(options.value().decline_label, c.decline);
    EXPECT_EQ(options.value().title, c.title);
  }
}

struct RefusedCase {
  const char* command;
  const char* body;
  const char* error;
};

TEST(DialogOptions, BadArgumentsGetTheReadersTexts) {
  // Message commands name the key at fault. File commands always name `options` and then describe
  // the inner fault, such as a missing filter field or a wrong element type. Kind names are
  // matched in lower case only, so "Info" is refused.
  const RefusedCase cases[] = {
      {"message", R"({})",
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {"ask", R"({"message":5})",
       "invalid args `message` for command `ask`: invalid type: integer `5`, expected a string"},
      {"confirm", R"({"message":"x","title":true})",
       "invalid args `title` for command `confirm`: invalid type: boolean `true`, expected a "
       "string"},
      {"message", R"({"message":"x","kind":"fatal"})",
       "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of "
       "`info`, `warning`, `error`"},
      {"message", R"({"message":"x","kind":"Info"})",
       "invalid args `kind` for command `message`: unknown variant `Info`, expected one of "
       "`info`, `warning`, `error`"},
      {"ask", R"({"message":"x","noLabel":["No"]})",
       "invalid args `noLabel` for command `ask`: invalid type: sequence, expected a string"},
      {"confirm", R"({"message":"x","okLabel":1.5})",
       "invalid args `okLabel` for command `confirm`: invalid type: floating point `1.5`, expected "
       "a string"},
      {"open", R"({})",
       "invalid args `options` for command `open`: command open missing required key options"},
      {"save", R"({"options":"x"})",
       "invalid args `options` for command `save`: invalid type: string \"x\", expected a map"},
      {"open", R"({"options":{"multiple":"yes"}})",
       "invalid args `options` for command `open`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"open", R"({"options":{"defaultPath":7}})",
       "invalid args `options` for command `open`: invalid type: integer `7`, expected a string"},
      {"save", R"({"options":{"filters":{"name":"Images"}}})",
       "invalid args `options` for command `save`: invalid type: map, expected a sequence"},
      {"open", R"({"options":{"filters":["png"]}})",
       "invalid args `options` for command `open`: invalid type: string \"png\", expected a map"},
      {"open", R"({"options":{"filters":[{"extensions":["png"]}]}})",
       "invalid args `options` for command `open`: missing field `name`"},
      {"open", R"({"options":{"filters":[{"name":"Images"}]}})",
       "invalid args `options` for command `open`: missing field `extensions`"},
      {"open", R"({"options":{"filters":[{"name":"Images","extensions":"png"}]}})",
       "invalid args `options` for command `open`: invalid type: string \"png\", expected a "
       "sequence"},
      {"open", R"({"options":{"filters":[{"name":"Images","extensions":["png",3]}]}})",
       "invalid args `options` for command `open`: invalid type: integer `3`, expected a string"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    const json body = json::parse(c.body);
    // is_message_command picks the reader, so one table serves both families of command.
    const std::string error = is_message_command(c.command)
                                  ? read_message_options(c.command, body, false).error().message
                                  : read_file_options(c.command, body, false).error().message;
    EXPECT_EQ(error, c.error);
  }
}

TEST(DialogOptions, ABytesBodyIsRefused) {
  // A default-constructed json with the bytes flag set stands for a bytes payload, which has no
  // value for the required key.
  EXPECT_EQ(read_message_options("ask", json(), true).error().message,
            "invalid args `message` for command `ask`: command ask expected a value for key "
            "message but the IPC call used a bytes payload");
  EXPECT_EQ(read_file_options("save", json(), true).error().message,
            "invalid args `options` for command `save`: command save expected a value for key "
            "options but the IPC call used a bytes payload");
}

TEST(DialogOptions, FileCommandsReadTheirOptions) {
  // Extensions lose a leading dot and keep their case, so ".JPG" becomes "JPG", and the empty one
  // is dropped.
  auto open = read_file_options("open", json::parse(R"({"options":{
      "title":"Pick","defaultPath":"/tmp/a.png","multiple":true,"directory":false,"recursive":true,
      "filters":[{"name":"Images","extensions":["png",".JPG",""]},{"name":"All","extensions":["*"]}]}})"),
                                false);
  ASSERT_TRUE(open.ok()) << open.error().message;
  EXPECT_EQ(open.value().action, FileAction::Open);
  EXPECT_EQ(open.value().title, "Pick");
  EXPECT_EQ(open.value().default_path, "/tmp/a.png");
  EXPECT_TRUE(open.value().multiple);
  EXPECT_FALSE(open.value().directory);
  EXPECT_TRUE(open.value().recursive);
  ASSERT_EQ(open.value().filters.size(), 2u);
  EXPECT_EQ(open.value().filters[0].name, "Images");
  EXPECT_THAT(open.value().filters[0].extensions, ElementsAre("png", "JPG"));
  EXPECT_THAT(open.value().filters[1].extensions, ElementsAre("*"));

  // Nothing given: one file, no start place, no filters. Save has no multiple or folder choice.
  auto plain = read_file_options("open", json::parse(R"({"options":{"defaultPath":""}})"), false);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value().default_path);
  EXPECT_FALSE(plain.value().multiple || plain.value().directory || plain.value().recursive);
  // Save leaves multiple and directory false even when the body sets them.
  auto save = read_file_options(
      "save",
      json::parse(R"({"options":{"defaultPath":"notes.txt","multiple":true,"directory":true}})"),
      false);
  ASSERT_TRUE(save.ok());
  EXPECT_EQ(save.value().action, FileAction::Save);
  EXPECT_FALSE(save.value().multiple || save.value().directory);
}

TEST(DialogOptions, AnswersFollowTheCommandAndTheChoice) {
  auto options = [](const char* command, const char* body) {
    return read_message_options(command, json::parse(body), false).value();
  };
  // The label holds quotes, so the message's answer must be escaped JSON text.
  const MessageOptions message = options("message", R"({"message":"x","okLabel":"Got \"it\""})");
  const MessageOptions ask = options("ask", R"({"message":"x"})");
  const MessageOptions confirm = options("confirm", R"({"message":"x"})");
  struct {
    const MessageOptions& options;
    Choice choice;
    const char* answer;
  } cases[] = {
      {message, Choice::Accept, R"("Got \"it\"")"},
      // A message's one button only acknowledges it: closing it does the same.
      {message, Choice::Closed, R"("Got \"it\"")"},
      {ask, Choice::Accept, "true"},
      {ask, Choice::Decline, "false"},
      {ask, Choice::Closed, "false"},
      {confirm, Choice::Accept, "true"},
      {confirm, Choice::Decline, "false"},
      {confirm, Choice::Closed, "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_answer(c.options, c.choice), c.answer);

  FileOptions one;
  FileOptions many;
  many.multiple = true;
  FileOptions save;
  save.action = FileAction::Save;
  save.multiple = true;  // never read for save; a save answers one path regardless
  // No paths give "null" in every mode. With multiple set, even one path becomes an array;
  // otherwise, and always for save, a single path is answered as a string.
  EXPECT_EQ(file_answer(one, {}), "null");
  EXPECT_EQ(file_answer(many, {}), "null");
  EXPECT_EQ(file_answer(one, {"/tmp/a b.txt"}), R"("/tmp/a b.txt")");
  EXPECT_EQ(file_answer(many, {"/tmp/a"}), R"(["/tmp/a"])");
  EXPECT_EQ(file_answer(many, {"/tmp/a", "/tmp/\"b\""}), R"(["/tmp/a","/tmp/\"b\""])");
  EXPECT_EQ(file_answer(save, {"/tmp/a"}), R"("/tmp/a")");
}

TEST(DialogOptions, FilterPatternsMatchEitherCaseAndTakeExtensionsLiterally) {
  // Each letter becomes a bracket with both cases, while digits and dots stay as they are. A lone
  // "*" stays as the match-all pattern, and "[", "]", "*" and "?" inside an extension are
  // bracketed so they match literally. For example "png" gives "*.[pP][nN][gG]".
  EXPECT_THAT(filter_patterns({"Images", {"png", "tar.gz", "*", "mp3", "a[1]*?"}}),
              ElementsAre("*.[pP][nN][gG]", "*.[tT][aA][rR].[gG][zZ]", "*", "*.[mM][pP]3",
                          "*.[aA][[]1[]][*][?]"));
}

TEST(DialogOptions, TheDefaultPathNamesAStartFolderAndAFile) {
  namespace fs = std::filesystem;
  // A fresh home directory under the temp folder, named by process id, holds a real Documents
  // folder and an existing plan.txt so the cases can tell folders, files and missing names apart.
  const fs::path home = fs::temp_directory_path() / ("dialog-home-" + std::to_string(getpid()));
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "plan.txt") << "x";
  const std::string h = home.string();
  struct {
    std::string path;
    std::string folder;
    std::string name;
  } cases[] = {
      {h + "/Documents", h + "/Documents", ""},
      {h + "/Documents/plan.txt", h + "/Documents", "plan.txt"},
      {h + "/Documents/new.txt", h + "/Documents", "new.txt"},
      {h + "/Missing/", h + "/Missing", ""},
      {"Documents", h + "/Documents", ""},  // relative to home
      {"notes.txt", h, "notes.txt"},
      {"Documents/../notes.txt", h, "notes.txt"},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const StartPlace place = start_place(c.path, h);
    EXPECT_EQ(place.folder, c.folder);
    EXPECT_EQ(place.name, c.name);
  }
  // The temporary home is removed so repeated runs start clean.
  fs::remove_all(home);
}

}  // namespace
}  // namespace shell::dialogs
