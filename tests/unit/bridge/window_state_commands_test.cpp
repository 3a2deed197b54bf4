/*
 * Checks the window-state command service. The filename command answers the configured file name
 * as a JSON string. Argument errors for restore_state and save_window_state come back in the
 * argument readers' texts, and an unknown command is not claimed. The recording app's empty log
 * shows that none of these calls did any work.
 */
#include <gtest/gtest.h>

#include "bridge/window_state_commands.h"
#include "shell/testing/recording_app.h"
#include "shell/testing/fake_invocation.h"

namespace orvu::bridge {
namespace {

using shell::testing::FakeInvocation;

TEST(WindowStateCommands, AnswersTheFileNameAndRefusesBadArgumentsBeforeAnyWork) {
  shell::testing::RecordingApp app;
  WindowStateCommands commands(std::make_unique<window_state::WindowStateService>(
      window_state::Settings{.file_name = ".window-state.json", .identifier = "app.orvu.test"}));
  EXPECT_EQ(commands.name(), "window-state");

  auto filename = std::make_shared<FakeInvocation>("plugin:window-state|filename", "{}");
  ASSERT_TRUE(commands.handle_command(app, filename));
  EXPECT_EQ(filename->value, "\".window-state.json\"");

  struct Case {
    const char* command;
    const char* body;
    const char* error;
  };
  // "flags" must be an unsigned integer, so both -1 and the string "63" are refused, and
  // restore_state needs "label" as well.
  const Case cases[] = {
      {"restore_state", R"({"flags":63})",
       "invalid args `label` for command `restore_state`: command restore_state missing required "
       "key label"},
      {"restore_state", R"({"label":"main","flags":-1})",
       "invalid args `flags` for command `restore_state`: invalid type: integer `-1`, expected "
       "u64"},
      {"save_window_state", R"({"flags":"63"})",
       "invalid args `flags` for command `save_window_state`: invalid type: string \"63\", "
       "expected u64"},
      {"save_window_state", R"({"flags":)",
       "invalid args for command `save_window_state`: the body is not valid JSON"},
  };
  for (const Case& c : cases) {
    auto call =
        std::make_shared<FakeInvocation>(std::string("plugin:window-state|") + c.command, c.body);
    ASSERT_TRUE(commands.handle_command(app, call));
    EXPECT_EQ(call->error, c.error) << c.body;
  }
  // "clear" is not a command this service knows, so handle_command returns false and leaves the
  // call for another handler.
  EXPECT_FALSE(commands.handle_command(
      app, std::make_shared<FakeInvocation>("plugin:window-state|clear", "{}")));
  EXPECT_TRUE(app.log_entries().empty());
}

}  // namespace
}  // namespace orvu::bridge
