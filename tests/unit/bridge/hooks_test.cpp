/*
 * Tests the bridge hooks against one fixed configuration. check_invocation decides from the window
 * label, stamped origin and address whether a command is allowed. handle_own_command_with decodes
 * a JSON or bytes body and calls the matching entry of a CommandHandlers table, and allow_open_url
 * limits what the opener may open. SetUp installs the shared test policy and the production page
 * address before each test, so every case sees the same rules.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/hooks.h"
#include "test_policy.h"

namespace orvu::bridge {
namespace {

// Call is an in-memory Invocation that keeps its reply in value or error; the body is a public
// field so a test can swap in a bytes body after construction, and the window and webview labels
// are the same string.
class Call final : public shell::Invocation {
 public:
  Call(std::string command, std::string body, std::string window, std::string origin,
       std::string address)
      : body_(shell::JsonBody{std::move(body)}),
        command_(std::move(command)),
        window_(std::move(window)),
        origin_(std::move(origin)),
        address_(std::move(address)) {}

  const std::string& command() const override { return command_; }
  const shell::InvocationBody& body() const override { return body_; }
  const std::string& window_label() const override { return window_; }
  const std::string& webview_label() const override { return window_; }
  const std::string& origin() const override { return origin_; }
  const std::string& address() const override { return address_; }
  shell::PageId page_id() const override { return 1; }
  void resolve(std::string json) override { value = std::move(json); }
  void reject(std::string text) override { error = std::move(text); }
  // A call counts as answered once either resolve or reject has stored text.
  bool replied() const override { return value || error; }
  std::shared_ptr<shell::Channel> channel(std::string_view) override { return nullptr; }

  shell::InvocationBody body_;
  std::optional<std::string> value;
  std::optional<std::string> error;

 private:
  std::string command_;
  std::string window_;
  std::string origin_;
  std::string address_;
};

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Config config;
    config.access = testing::test_policy();
    config.development_build = false;
    config.production_address = config::parse_web_address("https://orvu.app/app/").value();
    use_configuration(config);
  }
};

TEST_F(Hooks, TheStampAloneDecidesTheContext) {
  struct Case {
    const char* command;
    const char* window;
    const char* origin;
    const char* address;
    bool allowed;
  };
  // Each refused case changes one thing from an allowed call: the command, the window label, the
  // stamped origin, or an address that lies outside the stamped origin.
  const Case cases[] = {
      {"update_tray_task", "main", "https://orvu.app", "https://orvu.app/app/", true},
      {"plugin:window|hide", "mini", "https://orvu.app", "https://orvu.app/mini", true},
      {"plugin:window|set_size", "main", "https://orvu.app", "https://orvu.app/app/", false},
      {"update_tray_task", "other", "https://orvu.app", "https://orvu.app/app/", false},
      // A cross-origin frame inside the vendor's page stamps its own origin.
      {"update_tray_task", "main", "http://127.0.0.1:3001",
       "http://127.0.0.1:3001/probe/frame.html", false},
      {"plugin:event|listen", "main", "http://127.0.0.1:3001", "http://127.0.0.1:3001/", false},
      // A sandboxed frame: opaque, whatever address it claims.
      {"show_main_window", "main", "null", "https://orvu.app/app/", false},
      // The address must lie inside the stamped origin.
      {"show_main_window", "main", "https://evil.example", "https://orvu.app/app/", false},
  };
  for (const Case& c : cases) {
    Call call(c.command, "{}", c.window, c.origin, c.address);
    const shell::Status status = check_invocation(call);
    EXPECT_EQ(status.ok(), c.allowed) << c.command << " " << c.origin;
    // Every refusal carries the same message naming the command, whichever field caused it, so the
    // reason is not disclosed to the page.
    if (!c.allowed) {
      EXPECT_EQ(status.error().message,
                std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST_F(Hooks, OwnCommandsAnswerThroughTheTable) {
  std::vector<bool> pinned;
  int shown = 0;
  // The handlers record their effects in captured locals, so the test can see which ones ran and
  // with what value.
  const CommandHandlers handlers{
      .set_mini_pinned = [&](bool value) { pinned.push_back(value); },
      .update_tray_task = [](const std::string&, const std::optional<std::string>&,
                             const std::optional<std::string>&) -> shell::Status {
        return shell::make_error("Tray icon not found");
      },
      .show_main_window = [&] { ++shown; },
  };
  // run sends a call from the main window at the production address, requires the table to claim
  // it, and returns the call so its reply can be read.
  const auto run = [&](const char* command, std::string body) {
    auto call = std::make_shared<Call>(command, std::move(body), "main", "https://orvu.app",
                                       "https://orvu.app/app/");
    EXPECT_TRUE(handle_own_command_with(handlers, call)) << command;
    return call;
  };
  EXPECT_EQ(run("set_mini_pinned", R"({"pinned":true})")->value, "null");
  // A JSON string "true" is not taken as a boolean; the error names the key, the command and the
  // wrong type.
  EXPECT_EQ(run("set_mini_pinned", R"({"pinned":"true"})")->error,
            "invalid args `pinned` for command `set_mini_pinned`: invalid type: string \"true\", "
            "expected a boolean");
  // A body that does not parse gets the generic text with no key named, since no key could be
  // read.
  EXPECT_EQ(run("set_mini_pinned", R"({"pinned":)")->error,
            "invalid args for command `set_mini_pinned`: the body is not valid JSON");
  EXPECT_EQ(run("update_tray_task", R"({"state":"running"})")->error, "Tray icon not found");
  // show_main_window reads no arguments, so even an array body is answered with "null".
  EXPECT_EQ(run("show_main_window", R"([1,2,3])")->value, "null");
  // Only the first set_mini_pinned call reached the handler; the refused bodies stopped before it
  // ran.
  EXPECT_EQ(pinned, std::vector<bool>{true});
  EXPECT_EQ(shown, 1);

  auto bytes = std::make_shared<Call>("set_mini_pinned", "", "main", "https://orvu.app",
                                      "https://orvu.app/app/");
  // A bytes body has no keys, so the required "pinned" cannot be read and the call is rejected
  // rather than left unanswered.
  bytes->body_ = shell::BytesBody{{1, 2}};
  EXPECT_TRUE(handle_own_command_with(handlers, bytes));
  EXPECT_EQ(bytes->error,
            "invalid args `pinned` for command `set_mini_pinned`: command set_mini_pinned expected "
            "a value for key "
            "pinned but the IPC call used a bytes payload");

  // Command names are matched exactly: a differently cased name is not claimed, and the call is
  // left with no reply for the caller to deal with.
  auto other = std::make_shared<Call>("Show_Main_Window", "{}", "main", "https://orvu.app",
                                      "https://orvu.app/app/");
  EXPECT_FALSE(handle_own_command_with(handlers, other));
  EXPECT_FALSE(other->replied());
}

TEST_F(Hooks, TheOpenerScopeTakesWebMailAndPhoneAddressesOnly) {
  EXPECT_TRUE(allow_open_url("https://example.com/a").ok());
  EXPECT_TRUE(allow_open_url("mailto:someone@example.com").ok());
  EXPECT_EQ(allow_open_url("file:///etc/passwd").error().message,
            "Not allowed to open url file:///etc/passwd");
}

}  // namespace
}  // namespace orvu::bridge
