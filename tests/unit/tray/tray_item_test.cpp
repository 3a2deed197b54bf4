/*
 * Drives the tray item against a recording app that logs each shell call as a line of text. It
 * checks what creating the item hands the shell (menu, icon and left-click handling), that a
 * refused tray adds no menu listener, and how menu choices are shared out between the
 * application-menu listener and the tray's. It also covers the JSON payload of tray actions and
 * the rule that only a left-button release toggles the mini window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/testing/recording_app.h"
#include "tray/app_menu.h"
#include "tray/menu_text.h"
#include "tray/tray_item.h"
#include "tray/tray_menu.h"
#include "windows/mini_window.h"

namespace orvu::tray {
namespace {

using shell::TrayIconEvent;
using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::menu_text;

TEST(CreateTrayItem, IdleMenuTemplateIconAndRightClickMenu) {
  RecordingApp app;
  ASSERT_TRUE(create_tray_item(app));
  // The item is registered under the id main-tray, which later lookups and icon events use.
  auto tray = app.tray("main-tray");
  ASSERT_TRUE(tray);
  const auto& settings = tray->settings();
  EXPECT_THAT(menu_text(settings.menu),
              ElementsAre("status|\u23F8 Ready|off", "---", "show|Show|on", "reload|Reload|on",
                          "quit|Quit|on"));
  // A left click does not open the menu; it goes to the icon-event handler tested at the end of
  // this file.
  EXPECT_FALSE(settings.show_menu_on_left_click);
  EXPECT_TRUE(settings.icon_is_template);
  EXPECT_TRUE(settings.on_icon_event);
  EXPECT_EQ(settings.icon.width, 44u);
  EXPECT_EQ(settings.icon.height, 44u);
  // 44 x 44 pixels at 4 bytes each is 7744.
  ASSERT_EQ(settings.icon.rgba.size(), 7744u);
  // A template image: every pixel black, the shape in alpha, some of it visible.
  bool any_visible = false;
  // Steps one pixel at a time; i+3 is alpha, and the colour of fully transparent pixels is not
  // checked.
  for (size_t i = 0; i < settings.icon.rgba.size(); i += 4) {
    if (settings.icon.rgba[i + 3] == 0) continue;
    any_visible = true;
    EXPECT_EQ(settings.icon.rgba[i] | settings.icon.rgba[i + 1] | settings.icon.rgba[i + 2], 0)
        << i;
  }
  EXPECT_TRUE(any_visible);
  // The tray is created before its menu listener is added.
  EXPECT_THAT(app.log_entries(), ElementsAre("create_tray main-tray", "add_menu_listener"));
}

TEST(CreateTrayItem, ShellRefusalIsTheResultAndAddsNoListener) {
  RecordingApp app;
  app.fail_tray_create = "no status notifier";
  auto status = create_tray_item(app);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no status notifier");
  // Creation stops at the refusal, so only the create call is logged.
  EXPECT_THAT(app.log_entries(), ElementsAre("create_tray main-tray"));
}

// The application-menu listener first, then the tray's, as the set-up adds them.
class MenuRouting : public ::testing::Test {
 protected:
  // Both windows exist so reload can be seen reaching each; the log is cleared so cases see only
  // what their choice does.
  void SetUp() override {
    app.add_window({.label = "main"});
    app.add_window({.label = "mini"});
    app.add_menu_listener(on_app_menu_event);
    ASSERT_TRUE(create_tray_item(app));
    app.clear_log();
  }

  RecordingApp app;
};

// reload is known to both listeners, so main and mini are each reloaded twice; force_reload runs
// once. Ids match exactly: check-update with a hyphen, a capitalised Reload and the empty id do
// nothing, and neither do the display-only lines status, next-info and resume-info.
TEST_F(MenuRouting, EachIdGoesToTheListenersThatKnowIt) {
  const struct {
    const char* id;
    std::vector<std::string> log;
  } cases[] = {
      {"reload",
       {"main: eval window.location.reload()", "mini: eval window.location.reload()",
        "main: eval window.location.reload()", "mini: eval window.location.reload()"}},
      {"force_reload",
       {"main: eval window.location.reload()", "mini: eval window.location.reload()"}},
      {"complete", {"emit tray-action \"complete\""}},
      {"interrupt", {"emit tray-action \"interrupt\""}},
      {"check_update", {"emit tray-action \"check-update\""}},
      {"show", {"main: show", "main: set_focus"}},
      {"quit", {"exit 0"}},
      {"status", {}},
      {"next-info", {}},
      {"resume-info", {}},
      {"check-update", {}},
      {"Reload", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    app.clear_log();
    app.choose_menu_item(c.id);
    EXPECT_EQ(app.log_entries(), c.log) << c.id;
  }
}

TEST_F(MenuRouting, QuitRequestsExitCodeZero) {
  app.choose_menu_item("quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST(MenuRoutingWithoutMain, ShowDoesNothing) {
  RecordingApp bare;
  bare.add_menu_listener(on_app_menu_event);
  ASSERT_TRUE(create_tray_item(bare));
  bare.clear_log();
  // With no main window, show finds nothing to show or focus and logs nothing.
  bare.choose_menu_item("show");
  EXPECT_THAT(bare.log_entries(), IsEmpty());
}

TEST_F(MenuRouting, FailedEmitIsDropped) {
  app.fail_emit = true;
  // The failed emit for complete does not stop the later check_update emit, and no error reaches
  // the caller.
  app.choose_menu_item("complete");
  app.choose_menu_item("check_update");
  EXPECT_THAT(app.log_entries(),
              ElementsAre("emit tray-action \"complete\"", "emit tray-action \"check-update\""));
}

TEST(SendTrayAction, PayloadIsAJsonString) {
  RecordingApp app;
  send_tray_action(app, "say \"hi\"");
  // The action text is written as a JSON string, so its quotes get backslashes.
  EXPECT_THAT(app.log_entries(), ElementsAre("emit tray-action \"say \\\"hi\\\"\""));
}

TEST(TrayIconEvents, OnlyTheLeftButtonReleaseToggles) {
  // The mini window starts unpinned, set through a free function rather than on this app.
  windows::set_mini_pinned(false);
  RecordingApp app;
  ASSERT_TRUE(create_tray_item(app));
  using E = TrayIconEvent;
  const TrayIconEvent ignored[] = {
      {E::Kind::Click, E::Button::Left, E::ButtonState::Down},
      {E::Kind::Click, E::Button::Right, E::ButtonState::Up},
      {E::Kind::Click, E::Button::Right, E::ButtonState::Down},
      {E::Kind::Click, E::Button::Middle, E::ButtonState::Up},
      {E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Enter, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Move, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Leave, E::Button::Left, E::ButtonState::Up},
  };
  app.clear_log();
  // Left press, other buttons, double clicks and pointer movement all log nothing.
  for (const auto& event : ignored) app.tray_icon_event("main-tray", event);
  EXPECT_THAT(app.log_entries(), IsEmpty());

  const TrayIconEvent click{E::Kind::Click, E::Button::Left, E::ButtonState::Up};
  app.tray_icon_event("main-tray", click);
  // The first release creates the mini window at the web app's /mini page; the second hides it.
  ASSERT_TRUE(app.window("mini"));
  app.tray_icon_event("main-tray", click);
  EXPECT_THAT(app.log_entries(),
              ElementsAre("create mini " + windows::WEB_APP_BASE_URL + "/mini", "mini: hide"));
}

}  // namespace
}  // namespace orvu::tray
