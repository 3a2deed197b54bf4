// The notification service's decoding of what pages send, and the answers it gives without a
// notification server: these never reach a bus (the service's bus address leads nowhere).
#include "shell/services/notification.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/services/notification_options.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell::services {
namespace {

using nlohmann::json;
using shell::testing::FakeInvocation;

// The command name passed in is used only in error texts. Keys the reader does not know, such as
// extra, are ignored, and a negative id is kept as given.
TEST(NotificationOptions, AFullNotificationIsRead) {
  auto read = read_notify_call(json::parse(R"({"options": {"id": -4, "title": "T", "body": "B",
      "icon": "dialog-information", "actionTypeId": "reminder", "sound": "bell", "silent": true,
      "extra": {"ignored": 1}}})"),
                               false, "notify");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read.value().id, -4);
  EXPECT_EQ(read.value().title, "T");
  EXPECT_EQ(read.value().body, "B");
  EXPECT_EQ(read.value().icon, "dialog-information");
  EXPECT_EQ(read.value().action_type_id, "reminder");
  EXPECT_EQ(read.value().sound, "bell");
  EXPECT_TRUE(read.value().silent);

  // An explicit null id reads as no id, and a missing body defaults to an empty string.
  auto bare =
      read_notify_call(json::parse(R"({"options": {"title": "T", "id": null}})"), false, "show");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare.value().id);
  EXPECT_EQ(bare.value().body, "");
}

TEST(NotificationOptions, BadArgumentsGetThePagesErrorTexts) {
  struct Case {
    const char* command;
    const char* body;
    const char* error;
  };
  // Error paths name nested keys with dots and array indices, such as notifications[1].id, so the
  // page can see which element failed. 2147483648 is one past the largest i32, so it is an invalid
  // value, while 1.5 is an invalid type.
  const Case cases[] = {
      {"notify", R"({})",
       "invalid args `options` for command `notify`: command notify missing required key options"},
      {"notify", R"({"options": "T"})",
       "invalid args `options` for command `notify`: invalid type: string \"T\", expected a map"},
      {"notify", R"({"options": {"body": "B"}})",
       "invalid args `options.title` for command `notify`: command notify missing required key "
       "title"},
      {"show", R"({"options": {"title": 5}})",
       "invalid args `options.title` for command `show`: invalid type: integer `5`, expected a "
       "string"},
      {"notify", R"({"options": {"title": "T", "id": 2147483648}})",
       "invalid args `options.id` for command `notify`: invalid value: integer `2147483648`, "
       "expected i32"},
      {"notify", R"({"options": {"title": "T", "id": 1.5}})",
       "invalid args `options.id` for command `notify`: invalid type: floating point `1.5`, "
       "expected i32"},
      {"notify", R"({"options": {"title": "T", "silent": "yes"}})",
       "invalid args `options.silent` for command `notify`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"notify", R"({"options": {"title": "T", "icon": "icons/app.png"}})",
       "invalid args `options.icon` for command `notify`: expected an absolute path, a file:// "
       "address or an icon name, got \"icons/app.png\""},
      {"batch", R"({"notifications": [{"title": "a"}, 3]})",
       "invalid args `notifications[1]` for command `batch`: invalid type: integer `3`, expected "
       "a map"},
      {"batch", R"({"notifications": [{"title": "a", "id": 2}, {"title": "b", "id": 2}]})",
       "invalid args `notifications[1].id` for command `batch`: duplicate id 2"},
      {"register_action_types",
       R"({"types": [{"id": "r", "actions": [{"id": "", "title": "x"}]}]})",
       "invalid args `types[0].actions[0].id` for command `register_action_types`: invalid value: "
       "empty string, expected a nonempty string"},
      {"register_action_types",
       R"({"types": [{"id": "r", "actions": [{"id": "a", "title": "x"}, {"id": "a", "title": "y"}]}]})",
       "invalid args `types[0].actions[1].id` for command `register_action_types`: duplicate "
       "action id \"a\""},
      {"register_action_types", R"({"types": [{"id": "r"}]})",
       "invalid args `types[0].actions` for command `register_action_types`: command "
       "register_action_types missing required key actions"},
      {"cancel", R"({"notifications": [1, "2"]})",
       "invalid args `notifications[1]` for command `cancel`: invalid type: string \"2\", expected "
       "i32"},
      {"remove_active", R"({"notifications": [{"tag": "x"}]})",
       "invalid args `notifications[0].id` for command `remove_active`: command remove_active "
       "missing required key id"},
  };
  // Each case goes to the reader its command uses; cancel and remove_active share
  // read_notification_ids.
  for (const Case& c : cases) {
    const json body = json::parse(c.body);
    const std::string command = c.command;
    std::string error;
    if (command == "notify" || command == "show") {
      auto read = read_notify_call(body, false, command);
      error = read ? "" : read.error().message;
    } else if (command == "batch") {
      auto read = read_batch_call(body, false, command);
      error = read ? "" : read.error().message;
    } else if (command == "register_action_types") {
      auto read = read_action_types(body, false, command);
      error = read ? "" : read.error().message;
    } else {
      auto read = read_notification_ids(body, false, command);
      error = read ? "" : read.error().message;
    }
    EXPECT_EQ(error, c.error) << c.body;
  }
}

TEST(NotificationOptions, IconsBecomeWhatTheServerReads) {
  EXPECT_EQ(icon_for_server("/tmp/a b.png").value_or(""), "file:///tmp/a%20b.png");
  EXPECT_EQ(icon_for_server("file:///tmp/x.png").value_or(""), "file:///tmp/x.png");
  EXPECT_EQ(icon_for_server("mail-unread").value_or(""), "mail-unread");
  // Each of these is refused: a path with a .. segment, a relative path, an http address, a name
  // starting with a dot, and a name containing a space.
  for (const char* refused :
       {"x.png/../y", "../secret.png", "http://host/icon.png", ".hidden", "name with space"}) {
    EXPECT_FALSE(icon_for_server(refused)) << refused;
  }
}

TEST(NotificationOptions, ActionTypesAndIdListsAreRead) {
  auto types = read_action_types(json::parse(R"({"types": [{"id": "reminder", "actions": [
      {"id": "done", "title": "Done", "foreground": true}, {"id": "snooze", "title": "Snooze"}]}]})"),
                                 false, "register_action_types");
  ASSERT_TRUE(types);
  ASSERT_EQ(types.value().size(), 1u);
  EXPECT_EQ(types.value()[0].id, "reminder");
  ASSERT_EQ(types.value()[0].actions.size(), 2u);
  EXPECT_EQ(types.value()[0].actions[1].title, "Snooze");

  // Id lists accept bare integers and objects with an id mixed in one array, and read them in
  // order.
  auto ids = read_notification_ids(json::parse(R"({"notifications": [3, {"id": -1}]})"), false,
                                   "remove_active");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids.value(), (std::vector<int32_t>{3, -1}));
}

class NotificationWithoutServer : public ::testing::Test {
 protected:
  std::shared_ptr<FakeInvocation> call(const std::string& command, const std::string& body) {
    auto invocation = std::make_shared<FakeInvocation>("plugin:notification|" + command, body);
    // handled is overwritten on every call, so it always describes the latest command.
    handled = service.handle_command(app, invocation);
    return invocation;
  }

  shell::testing::RecordingApp app;
  NotificationService service{NotificationSettings{.bus_address = "unix:path=/nonexistent"}};
  bool handled = false;
};

TEST_F(NotificationWithoutServer, ChannelsAreRefusedAndNothingIsPending) {
  // Every channel command gets the same refusal, whatever its body says.
  for (const char* command : {"create_channel", "delete_channel", "list_channels"}) {
    auto answer = call(command, R"({"id": "reminders", "name": "Reminders"})");
    EXPECT_EQ(answer->error, "notification channels exist only on Android; this platform has none")
        << command;
  }
  // Without a server, the pending and active lists answer an empty JSON array.
  EXPECT_EQ(call("get_pending", "{}")->value, "[]");
  EXPECT_EQ(call("get_active", "{}")->value, "[]");
  call("unknown", "{}");
  // A command the service does not serve leaves handled false.
  EXPECT_FALSE(handled);
}

TEST_F(NotificationWithoutServer, CallsThatCannotWorkAreAnsweredAtOnce) {
  struct Case {
    const char* command;
    const char* body;
    const char* error;
  };
  // Each case fails on local checks before any bus traffic, so exactly one reply comes back at
  // once. A body that is not JSON names no key.
  const Case cases[] = {
      {"notify", "{", "invalid args for command `notify`: the body is not valid JSON"},
      {"notify", R"({"options": {"title": "T", "actionTypeId": "nope"}})",
       "action type \"nope\" is not registered"},
      {"register_listener", R"({"event": "clicked", "handler": "__orvu_channel__:1"})",
       "invalid args `event` for command `register_listener`: unknown event \"clicked\", "
       "expected actionPerformed or closed"},
      {"register_listener", R"({"event": "closed", "handler": "not a channel"})",
       "invalid args `handler` for command `register_listener`: expected a channel"},
      {"register_listener", R"({"event": "closed"})",
       "invalid args `handler` for command `register_listener`: command register_listener "
       "missing required key handler"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.body);
    EXPECT_EQ(answer->error, c.error) << c.command << " " << c.body;
    EXPECT_EQ(answer->replies, 1);
  }
  // Nothing on the screen: a cancel has nothing to close.
  EXPECT_EQ(call("cancel", R"({"notifications": [1, 2]})")->value, "null");
}

TEST_F(NotificationWithoutServer, ActionTypesAreKeptPerPageUpToTheLimit) {
  EXPECT_EQ(call("register_action_types",
                 R"({"types": [{"id": "reminder", "actions": [{"id": "done", "title": "Done"}]}]})")
                ->value,
            "null");
  json many = json::array();
  // kMaxActionTypes more types on top of reminder must be refused as a whole.
  for (size_t i = 0; i < kMaxActionTypes; ++i) {
    many.push_back({{"id", "type-" + std::to_string(i)}, {"actions", json::array()}});
  }
  EXPECT_EQ(call("register_action_types", json{{"types", many}}.dump())->error,
            "a page may register at most 1000 action types");
  // A page sees its own types only; the refused call left the first page's type in place, so its
  // notify goes on towards the server instead of being refused at once.
  auto notify = [&](PageId page) {
    auto invocation = std::make_shared<FakeInvocation>(
        "plugin:notification|notify", R"({"options": {"title": "T", "actionTypeId": "reminder"}})");
    invocation->page = page;
    service.handle_command(app, invocation);
    return invocation;
  };
  // Page 2 never registered reminder, so its notify is refused at once.
  EXPECT_EQ(notify(2)->error, "action type \"reminder\" is not registered");
  EXPECT_FALSE(notify(1)->replied());
}

}  // namespace
}  // namespace shell::services
