/*
 * Tests route_invocation. Every call first passes the builder's access check. A
 * "plugin:name|command" key then goes to the service of that name, while a plain name goes to the
 * program's own invoke handler. A call nobody claims gets a single "not found" rejection, and a
 * service that throws has its exception text sent back as the rejection. The test service and the
 * fixture's lambdas record what they were asked, so each test can check who saw a call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "command_router.h"
#include "shell/testing/recording_app.h"
#include "shell/testing/fake_invocation.h"

namespace shell {
namespace {

using testing::FakeInvocation;

class NamedService final : public Service {
 public:
  explicit NamedService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Records each command, throws for keys ending "|throw", answers "|known" with its own name as a
  // JSON string, and declines everything else.
  bool handle_command(App&, const std::shared_ptr<Invocation>& call) override {
    seen.push_back(call->command());
    if (call->command().ends_with("|throw")) throw std::runtime_error("broken");
    if (!call->command().ends_with("|known")) return false;
    call->resolve("\"" + name_ + "\"");
    return true;
  }
  std::vector<std::string> seen;

 private:
  std::string name_;
};

struct Router : ::testing::Test {
  Router() {
    // The check refuses any command containing "forbidden" and records every command it is asked
    // about.
    builder.access_check([this](const Invocation& call) -> Status {
      checked.push_back(call.command());
      if (call.command().find("forbidden") != std::string::npos) {
        return make_error("Command " + call.command() + " not allowed by ACL");
      }
      return {};
    });
    builder.invoke_handler([this](App&, const std::shared_ptr<Invocation>& call) {
      own.push_back(call->command());
      if (call->command() != "mine") return false;
      call->resolve("null");
      return true;
    });
  }

  std::shared_ptr<FakeInvocation> route(const std::string& command) {
    auto call = std::make_shared<FakeInvocation>(command, "{}");
    // The services are offered in this order, "event" before "opener".
    Service* services[] = {&first, &second};
    route_invocation(app, builder, services, call);
    return call;
  }

  shell::testing::RecordingApp app;
  Builder builder;
  NamedService first{"event"};
  NamedService second{"opener"};
  std::vector<std::string> checked;
  std::vector<std::string> own;
};

TEST_F(Router, RefusedCallsReachNoServiceAndNoCommand) {
  for (const char* command : {"plugin:opener|forbidden", "forbidden_own"}) {
    auto call = route(command);
    EXPECT_EQ(call->error, "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_TRUE(first.seen.empty());
  EXPECT_TRUE(second.seen.empty());
  EXPECT_TRUE(own.empty());
}

TEST_F(Router, KeysGoToTheServiceTheyNameAndPlainNamesToTheProgram) {
  // first.seen stays empty even though it comes first in the list: the key names opener, so the
  // event service is never asked.
  EXPECT_EQ(route("plugin:opener|known")->value, "\"opener\"");
  EXPECT_EQ(route("mine")->value, "null");
  EXPECT_TRUE(first.seen.empty());
  EXPECT_EQ(own, std::vector<std::string>{"mine"});
  EXPECT_EQ(checked, (std::vector<std::string>{"plugin:opener|known", "mine"}));
}

TEST_F(Router, UnansweredCallsAreNotFoundExactlyOnce) {
  // The cases are a command the named service declines, a service not in the list, an empty
  // service name, a key without "|", and plain names that differ from "mine" by case or by a
  // trailing space.
  for (const char* command : {"plugin:opener|unknown", "plugin:notification|notify", "plugin:|x",
                              "plugin:opener", "Mine", "mine "}) {
    auto call = route(command);
    EXPECT_EQ(call->error, "Command " + std::string(command) + " not found") << command;
    EXPECT_EQ(call->replies, 1) << command;
  }
}

TEST_F(Router, AThrowingServiceRejectsTheCall) {
  // The runtime_error's what() text becomes the rejection, and the call still gets exactly one
  // reply.
  auto call = route("plugin:event|throw");
  EXPECT_EQ(call->error, "broken");
  EXPECT_EQ(call->replies, 1);
}

}  // namespace
}  // namespace shell
