/*
 * Drives the event service through fake invocations named "plugin:event|<command>" and through its
 * direct emit, checking which listeners receive each event. Listeners are registered per webview
 * with a channel handler reference. Emitted events arrive as JSON messages on the recording
 * channel that the fake invocation creates for that reference, and each message carries the id of
 * the listener it reaches. The fixture's call helper requires every command to be claimed and
 * answered exactly once, so a refused argument still shows up as one reply that carries an error
 * text.
 */
#include <gtest/gtest.h>

#include "event_service.h"
#include "shell/testing/recording_app.h"
#include "shell/testing/fake_invocation.h"

namespace shell {
namespace {

using testing::FakeInvocation;

struct Events : ::testing::Test {
  // Wraps a command in a fake invocation from the given webview. The two expectations make every
  // test also check that the service claims the command and replies exactly once, whether with a
  // value or with an error.
  std::shared_ptr<FakeInvocation> call(const std::string& command, const std::string& body,
                                       const std::string& webview = "main") {
    auto invocation = std::make_shared<FakeInvocation>("plugin:event|" + command, body, webview);
    EXPECT_TRUE(events.handle_command(app, invocation));
    EXPECT_EQ(invocation->replies, 1);
    return invocation;
  }

  std::shared_ptr<testing::RecordingChannel> listen(const std::string& event,
                                                    const std::string& webview, int channel) {
    // The handler is kChannelPrefix followed by a number, so channel 1 gives the prefix plus "1".
    // The same number may be reused in another webview, as the tests do with main and mini.
    const std::string reference = std::string(kChannelPrefix) + std::to_string(channel);
    auto invocation =
        call("listen", R"({"event":")" + event + R"(","handler":")" + reference + "\"}", webview);
    EXPECT_TRUE(invocation->value) << invocation->error.value_or("");
    // Returns the recording channel that the invocation created for this reference; its messages
    // collect every event delivered to this listener.
    return invocation->channels[reference];
  }

  shell::testing::RecordingApp app;
  EventService events;
};

TEST_F(Events, EmitReachesEveryListenerOfTheEventInEveryWebView) {
  auto main = listen("tray-action", "main", 1);
  auto mini = listen("tray-action", "mini", 1);
  auto other = listen("other", "main", 2);
  ASSERT_TRUE(events.emit("tray-action", R"("complete")").ok());
  // Listener ids count up across webviews in registration order, so main's is 1, mini's is 2 and
  // other's is 3, and each message carries its own listener's id.
  EXPECT_EQ(main->messages,
            std::vector<std::string>{R"({"event":"tray-action","id":1,"payload":"complete"})"});
  EXPECT_EQ(mini->messages,
            std::vector<std::string>{R"({"event":"tray-action","id":2,"payload":"complete"})"});
  EXPECT_TRUE(other->messages.empty());

  // The page-side emit answers null and delivers a nested JSON payload unchanged to the listener
  // of that event only.
  EXPECT_EQ(call("emit", R"({"event":"other","payload":{"n":[1,2]}})")->value, "null");
  EXPECT_EQ(other->messages,
            std::vector<std::string>{R"({"event":"other","id":3,"payload":{"n":[1,2]}})"});
}

TEST_F(Events, EmitToReachesOnlyTheTargetWebView) {
  auto main = listen("ping", "main", 1);
  auto mini = listen("ping", "mini", 1);
  EXPECT_EQ(call("emit_to", R"({"target":"mini","event":"ping","payload":1})")->value, "null");
  // The target may be a bare label or an object whose label names the webview. With no payload
  // given, the message carries null, as the second message shows.
  EXPECT_EQ(call("emit_to", R"({"target":{"kind":"WebviewWindow","label":"mini"},"event":"ping"})")
                ->value,
            "null");
  EXPECT_TRUE(main->messages.empty());
  EXPECT_EQ(mini->messages.size(), 2u);
  EXPECT_EQ(mini->messages[1], R"({"event":"ping","id":2,"payload":null})");
}

TEST_F(Events, UnlistenStopsDeliveryOnlyForTheListenersOwnWebView) {
  auto main = listen("ping", "main", 1);
  // Unlisten from mini with id 1 leaves main's listener 1 in place, so an id only identifies a
  // listener together with the webview that asks.
  call("unlisten", R"({"event":"ping","eventId":1})", "mini");
  ASSERT_TRUE(events.emit("ping", "1").ok());
  EXPECT_EQ(main->messages.size(), 1u);
  call("unlisten", R"({"event":"ping","eventId":1})", "main");
  ASSERT_TRUE(events.emit("ping", "2").ok());
  EXPECT_EQ(main->messages.size(), 1u);
}

TEST_F(Events, ListenersOfClosedPagesAreDropped) {
  auto gone = listen("ping", "main", 1);
  // Marks the channel closed, as a page going away would. By the next listen, the closed listener
  // is no longer counted.
  gone->open = false;
  listen("ping", "main", 2);
  EXPECT_EQ(events.listener_count(), 1u);
}

TEST_F(Events, BadArgumentsAreRefusedWithTheirTexts) {
  struct Case {
    const char* command;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"listen", R"({"handler":"__orvu_channel__:1"})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", R"({"event":"a b","handler":"__orvu_channel__:1"})",
       "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed"},
      {"listen", R"({"event":"ping","handler":"not a channel"})",
       "invalid args `handler` for command `listen`: expected a channel"},
      {"listen", R"({"event":"ping","handler":7})",
       "invalid args `handler` for command `listen`: invalid type: integer `7`, expected a string"},
      {"unlisten", R"({"event":"ping","eventId":"1"})",
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u64"},
      {"emit_to", R"({"event":"ping"})",
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"emit_to", R"({"event":"ping","target":[1]})",
       "invalid args `target` for command `emit_to`: invalid type: sequence, expected a label or "
       "an object with a label"},
      {"emit", R"({"event":)", "invalid args for command `emit`: the body is not valid JSON"},
  };
  for (const Case& c : cases) {
    auto invocation = call(c.command, c.body);
    // Each refusal is still one reply, checked by call, and its exact text is compared here.
    EXPECT_EQ(invocation->error, c.error) << c.body;
  }
  // None of the refused listens left a listener behind.
  EXPECT_EQ(events.listener_count(), 0u);
}

TEST_F(Events, TheProgramsEmitChecksNameAndPayload) {
  EXPECT_FALSE(events.emit("bad name", "1").ok());
  EXPECT_FALSE(events.emit("ping", "{not json").ok());
  // An unknown command is not claimed: handle_command returns false instead of replying with an
  // error.
  EXPECT_FALSE(
      events.handle_command(app, std::make_shared<FakeInvocation>("plugin:event|emit_all", "{}")));
}

}  // namespace
}  // namespace shell
