#include <gtest/gtest.h>

#include <set>

#include "global_shortcut_service.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell::gtk {
namespace {

using testing::FakeInvocation;

// Stands in for the X server's grabs so that the page rules can be checked without a display;
// the real grabs are exercised end to end. "Alt+F4" is held by another client.
class StandInGrabber final : public ShortcutGrabber {
 public:
  explicit StandInGrabber(std::set<std::string>& grabbed) : grabbed_(grabbed) {}
  Status grab(const Shortcut& shortcut) override {
    // A fixed refusal for Alt+F4, standing for a shortcut grabbed by another client.
    if (describe(shortcut) == "Alt+F4")
      return make_error("the global shortcut Alt+F4 is already taken by another program");
    grabbed_.insert(describe(shortcut));
    return {};
  }
  void ungrab(const Shortcut& shortcut) override { grabbed_.erase(describe(shortcut)); }

 private:
  std::set<std::string>& grabbed_;
};

// A handler reference made of the channel prefix and a number, as a page passes it.
const std::string kHandler = std::string(kChannelPrefix) + "3";

struct PageShortcuts : ::testing::Test {
  std::set<std::string> grabbed;
  // The service sees this same registry, so tests can report key events on it and register program
  // shortcuts next to the pages'.
  std::shared_ptr<ShortcutRegistry> registry =
      std::make_shared<ShortcutRegistry>(std::make_unique<StandInGrabber>(grabbed));
  std::unique_ptr<Service> service = make_global_shortcut_service(
      [this]() -> Result<std::shared_ptr<ShortcutRegistry>> { return registry; });
  testing::RecordingApp app;

  std::shared_ptr<FakeInvocation> call(const std::string& command, const std::string& body,
                                       PageId page = 1) {
    auto invocation = std::make_shared<FakeInvocation>("plugin:global-shortcut|" + command, body);
    invocation->page = page;
    // Every page command must be taken and answered exactly once, whether by value or by error.
    EXPECT_TRUE(service->handle_command(app, invocation)) << command;
    EXPECT_EQ(invocation->replies, 1);
    return invocation;
  }
  std::string answer(const std::string& command, const std::string& body, PageId page = 1) {
    auto invocation = call(command, body, page);
    // Flattens a reply to its value, or to "error: " and the message, so replies can be compared
    // as one string.
    return invocation->value ? *invocation->value : "error: " + invocation->error.value_or("");
  }
  std::string do_register(const std::string& shortcuts, PageId page = 1) {
    return answer("register", R"({"shortcuts":)" + shortcuts + R"(,"handler":")" + kHandler + "\"}",
                  page);
  }
};

TEST_F(PageShortcuts, TheHandlerHearsPressAndReleaseWithTheTextAsRegistered) {
  auto invocation =
      call("register", R"({"shortcuts":["CmdOrCtrl+Shift+K"],"handler":")" + kHandler + "\"}");
  ASSERT_EQ(invocation->value, "null");
  const Shortcut shortcut{{.shift = true, .control = true}, KeyCode::KeyK};
  EXPECT_TRUE(registry->report(shortcut, ShortcutState::Pressed));
  EXPECT_TRUE(registry->report(shortcut, ShortcutState::Released));
  // Both events reach the handler's channel, carrying the shortcut text as the page wrote it, not
  // a normalized form.
  EXPECT_EQ(invocation->channels[kHandler]->messages,
            (std::vector<std::string>{
                R"({"id":779,"shortcut":"CmdOrCtrl+Shift+K","state":"Pressed"})",
                R"({"id":779,"shortcut":"CmdOrCtrl+Shift+K","state":"Released"})"}));
  // Matching ignores case and spelling: "control+shift+k" finds the shortcut registered as
  // CmdOrCtrl+Shift+K.
  EXPECT_EQ(answer("is_registered", R"({"shortcut":"control+shift+k"})"), "true");
  EXPECT_EQ(answer("is_registered", R"({"shortcut":"Control+Shift+L"})"), "false");
}

TEST_F(PageShortcuts, ARegistrationIsAllOrNothing) {
  const auto program = program_shortcuts(registry, {});
  ASSERT_TRUE(program->register_shortcut({{.super = true, .shift = true}, KeyCode::KeyT}));
  ASSERT_EQ(do_register(R"(["Ctrl+9"])", 2), "null");
  // Every refused list starts with Ctrl+1, so the final set shows whether a partly refused list
  // left anything grabbed.
  const std::pair<std::string, std::string> refused[] = {
      {R"(["Ctrl+1","Super+Shift+T"])",
       "the global shortcut Super+Shift+T is already registered by the application"},
      {R"(["Ctrl+1","Control+9"])",
       "the global shortcut Control+9 is already registered by another page"},
      {R"(["Ctrl+1","Alt+F4"])", "the global shortcut Alt+F4 is already taken by another program"},
      {R"(["Ctrl+1","Ctrl+1"])",
       "the global shortcut Control+1 is already registered by this page"},
      {R"(["Ctrl+1","Ctrl+Nope"])",
       "invalid args `shortcuts` for command `register`: `Ctrl+Nope`: unknown key `Nope`"},
      {R"(["Ctrl+1",5])",
       "invalid args `shortcuts` for command `register`: invalid type: integer `5`, expected a "
       "string"},
      {R"([])", "invalid args `shortcuts` for command `register`: no shortcuts given"},
      {R"("Ctrl+1")",
       "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+1\", expected "
       "a sequence"},
  };
  for (const auto& [shortcuts, error] : refused)
    EXPECT_EQ(do_register(shortcuts), "error: " + error) << shortcuts;
  // Only the application's and page 2's shortcuts remain grabbed: Control+1 from the refused lists
  // never was.
  EXPECT_EQ(grabbed, (std::set<std::string>{"Super+Shift+T", "Control+9"}));

  EXPECT_EQ(answer("register", R"({"shortcuts":["Ctrl+1"],"handler":"not a channel"})"),
            "error: invalid args `handler` for command `register`: expected a channel");
  EXPECT_EQ(answer("register", R"({"shortcuts":["Ctrl+1"]})"),
            "error: invalid args `handler` for command `register`: command register missing "
            "required key handler");
  EXPECT_FALSE(grabbed.count("Control+1"));
}

TEST_F(PageShortcuts, APageGivesUpOnlyWhatItHolds) {
  const auto program = program_shortcuts(registry, {});
  ASSERT_TRUE(program->register_shortcut({{.super = true, .shift = true}, KeyCode::KeyT}));
  ASSERT_EQ(do_register(R"(["Ctrl+1","Ctrl+2"])"), "null");
  ASSERT_EQ(do_register(R"(["Ctrl+3"])", 2), "null");

  // Unregistering is also all or nothing: one shortcut the page does not hold refuses the list and
  // releases none of it.
  EXPECT_EQ(answer("unregister", R"({"shortcuts":["Ctrl+1","Super+Shift+T"]})"),
            "error: the global shortcut Super+Shift+T is not registered by this page");
  EXPECT_EQ(answer("unregister", R"({"shortcuts":["Ctrl+3"]})"),
            "error: the global shortcut Control+3 is not registered by this page");
  // After both refusals, all four shortcuts are still grabbed.
  EXPECT_EQ(grabbed.size(), 4u);
  // The same shortcut named twice in different spellings is accepted and released once.
  EXPECT_EQ(answer("unregister", R"({"shortcuts":["Ctrl+1","control+1"]})"), "null");
  EXPECT_EQ(grabbed, (std::set<std::string>{"Super+Shift+T", "Control+2", "Control+3"}));

  // The page goes away: what it still held is free, the others' stays.
  service->page_closed(app, 1);
  // Closing page 1 releases Control+2, which it still held, and leaves the application's and page
  // 2's shortcuts alone.
  EXPECT_EQ(grabbed, (std::set<std::string>{"Super+Shift+T", "Control+3"}));
  // The freed shortcut can then be taken by another page.
  EXPECT_EQ(do_register(R"(["Ctrl+2"])", 4), "null");
}

TEST_F(PageShortcuts, OnlyTheThreePageCommandsAreAnswered) {
  for (const char* command : {"register_all", "unregister_all", "is_registered_all"}) {
    auto invocation = std::make_shared<FakeInvocation>(
        std::string("plugin:global-shortcut|") + command, R"({"shortcuts":["Ctrl+1"]})");
    // The _all variants are not taken at all, so no reply is expected.
    EXPECT_FALSE(service->handle_command(app, invocation)) << command;
  }
  EXPECT_EQ(answer("is_registered", R"({"shortcut":["Ctrl+1"]})"),
            "error: invalid args `shortcut` for command `is_registered`: invalid type: sequence, "
            "expected a string");
  // Neither the refused commands nor the bad query grabbed anything.
  EXPECT_TRUE(grabbed.empty());
}

TEST(PageShortcutsWithoutGrabs, FailWithTheReasonTheGrabServiceGave) {
  auto service = make_global_shortcut_service([]() -> Result<std::shared_ptr<ShortcutRegistry>> {
    // The factory fails, so the service has no registry to use.
    return make_error("global shortcuts need an X11 display");
  });
  testing::RecordingApp app;
  auto invocation = std::make_shared<FakeInvocation>("plugin:global-shortcut|is_registered",
                                                     R"({"shortcut":"Ctrl+1"})");
  ASSERT_TRUE(service->handle_command(app, invocation));
  // The factory's reason is passed on as the call's error unchanged.
  EXPECT_EQ(invocation->error, "global shortcuts need an X11 display");
  // page_closed is still called on a service whose registry never came up.
  service->page_closed(app, 1);
}

}  // namespace
}  // namespace shell::gtk
