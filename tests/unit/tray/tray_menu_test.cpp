/*
 * Checks the tray menu built for each task state: which lines come before the fixed footer, and
 * how the title and extra texts are used and shortened. It also checks how update_tray_task puts a
 * new menu on the tray made by create_tray_item. Expected menus are table rows compared through
 * menu_text, and with_footer appends the shared footer to each. Failure cases cover a missing tray
 * and a shell that refuses the menu, and a last table feeds control bytes, bad UTF-8 and a
 * megabyte of ampersands into every state that shows text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/testing/recording_app.h"
#include "tray/menu_text.h"
#include "tray/tray_item.h"
#include "tray/tray_menu.h"

namespace orvu::tray {
namespace {

using shell::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::menu_text;
using Lines = std::vector<std::string>;

// The four lines every tray menu ends with, whatever the state.
const Lines kFooter{"---", "show|Show|on", "reload|Reload|on", "quit|Quit|on"};

// Takes the lines by value and returns them with the footer appended.
Lines with_footer(Lines lines) {
  lines.insert(lines.end(), kFooter.begin(), kFooter.end());
  return lines;
}

// Only running and planned_break read title, and only idle (the Next line) and break (the resume
// line) read extra; rows fill the other field to show it is ignored.
struct MenuCase {
  const char* name;
  std::string state;
  std::optional<std::string> title;
  std::optional<std::string> extra;
  Lines before_footer;
};

// Built on the first call and shared by every test that reads it.
const std::vector<MenuCase>& menu_cases() {
  // State names match exactly: capitalised, upper-case, empty or space-padded names and other
  // words fall back to Ready with no Next line. An empty extra still adds its line with nothing
  // after the prefix. An absent title falls back to Task or Break, but an empty title stays empty.
  static const std::vector<MenuCase> cases{
      {"idle without next", "idle", std::nullopt, std::nullopt, {"status|\u23F8 Ready|off"}},
      {"idle with next",
       "idle",
       "ignored",
       "Write report",
       {"status|\u23F8 Ready|off", "next-info|Next: Write report|off"}},
      {"idle with empty next keeps the line",
       "idle",
       std::nullopt,
       "",
       {"status|\u23F8 Ready|off", "next-info|Next: |off"}},
      {"away ignores title and extra", "away", "t", "e", {"status|\U0001F4A4 Away|off"}},
      {"break without extra", "break", "ignored", std::nullopt, {"status|\u2615 On Break|off"}},
      {"break with extra",
       "break",
       std::nullopt,
       "Write report",
       {"status|\u2615 On Break|off", "resume-info|\u21A9 Write report|off"}},
      {"break with empty extra",
       "break",
       std::nullopt,
       "",
       {"status|\u2615 On Break|off", "resume-info|\u21A9 |off"}},
      {"running with title",
       "running",
       "Write report",
       "ignored",
       {"status|\u25B6 Write report|off", "complete|Complete|on", "interrupt|Interrupt|on"}},
      {"running without title",
       "running",
       std::nullopt,
       std::nullopt,
       {"status|\u25B6 Task|off", "complete|Complete|on", "interrupt|Interrupt|on"}},
      {"running with empty title",
       "running",
       "",
       std::nullopt,
       {"status|\u25B6 |off", "complete|Complete|on", "interrupt|Interrupt|on"}},
      {"planned break with title",
       "planned_break",
       "Lunch",
       std::nullopt,
       {"status|\U0001F37D Lunch|off", "complete|Complete|on", "interrupt|Interrupt|on"}},
      {"planned break without title",
       "planned_break",
       std::nullopt,
       "ignored",
       {"status|\U0001F37D Break|off", "complete|Complete|on", "interrupt|Interrupt|on"}},
      {"capitalised word is unknown",
       "Idle",
       std::nullopt,
       "Write report",
       {"status|\u23F8 Ready|off"}},
      {"upper case is unknown",
       "RUNNING",
       "Write report",
       std::nullopt,
       {"status|\u23F8 Ready|off"}},
      {"empty state is unknown", "", std::nullopt, "x", {"status|\u23F8 Ready|off"}},
      {"surrounding space is not trimmed", " idle", std::nullopt, "x", {"status|\u23F8 Ready|off"}},
      {"other word", "paused", "t", "e", {"status|\u23F8 Ready|off"}},
  };
  return cases;
}

TEST(TrayMenu, EveryStateItemByItem) {
  for (const auto& c : menu_cases()) {
    auto menu = build_tray_menu(c.state, c.title, c.extra);
    ASSERT_TRUE(menu) << c.name;
    EXPECT_THAT(menu_text(menu.value()), ElementsAreArray(with_footer(c.before_footer))) << c.name;
    for (const auto& item : menu.value().items) {
      // No tray entry has a keyboard shortcut, unlike the application menu.
      EXPECT_FALSE(item.accelerator) << c.name << ": " << item.id;
    }
  }
}

TEST(TrayMenu, IdleMenuAndFooterOnTheirOwn) {
  auto idle = build_idle_menu(std::nullopt);
  ASSERT_TRUE(idle);
  EXPECT_THAT(menu_text(idle.value()), ElementsAreArray(with_footer({"status|\u23F8 Ready|off"})));

  std::vector<shell::MenuItem> items;
  // append_footer adds to an existing list, here an empty one, and reports its own success.
  ASSERT_TRUE(append_footer(items));
  EXPECT_THAT(menu_text(items), ElementsAreArray(kFooter));
}

TEST(TrayMenu, LongTitlesAreShortenedInEveryLine) {
  const std::string long_text(41, 'w');
  // 41 characters pass the limit of 40, so 37 stay and "..." brings the length back to 40.
  const std::string shown = std::string(37, 'w') + "...";
  auto running = build_tray_menu("running", long_text, std::nullopt);
  auto idle = build_tray_menu("idle", std::nullopt, long_text);
  auto rest = build_tray_menu("break", std::nullopt, long_text);
  ASSERT_TRUE(running && idle && rest);
  // The running title sits on the status line at index 0, while idle and break put their extra on
  // the next line at index 1.
  EXPECT_EQ(running.value().items[0].label, "\u25B6 " + shown);
  EXPECT_EQ(idle.value().items[1].label, "Next: " + shown);
  EXPECT_EQ(rest.value().items[1].label, "\u21A9 " + shown);
}

class UpdateTrayTask : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(create_tray_item(app)); }
  // Dereferenced without a check; SetUp has already asserted that the tray was created.
  shell::testing::RecordingTray& tray() { return *app.tray(kTrayId); }

  RecordingApp app;
};

TEST_F(UpdateTrayTask, PutsTheNewMenuInPlace) {
  ASSERT_TRUE(update_tray_task(app, "running", "Write report", std::nullopt));
  EXPECT_THAT(menu_text(tray().menu()),
              ElementsAreArray(with_footer({"status|\u25B6 Write report|off",
                                            "complete|Complete|on", "interrupt|Interrupt|on"})));
  // Any state may follow any other; nothing is remembered from the call before.
  ASSERT_TRUE(update_tray_task(app, "whatever", "t", "e"));
  EXPECT_THAT(menu_text(tray().menu()), ElementsAreArray(with_footer({"status|\u23F8 Ready|off"})));
}

// Without create_tray_item there is no tray, so every state fails the same way, even one that
// would fall back to Ready.
TEST(UpdateTrayTaskWithoutTray, FailsWithTrayIconNotFound) {
  RecordingApp app;
  for (const char* state : {"idle", "running", "unknown"}) {
    auto status = update_tray_task(app, state, std::nullopt, std::nullopt);
    ASSERT_FALSE(status) << state;
    EXPECT_EQ(status.error().message, "Tray icon not found");
  }
}

TEST_F(UpdateTrayTask, FailedReplacementReportsTheShellsTextAndKeepsTheOldMenu) {
  ASSERT_TRUE(update_tray_task(app, "away", std::nullopt, std::nullopt));
  const auto before = menu_text(tray().menu());
  // Makes the recording tray refuse the next menu with this text.
  tray().fail_set_menu = "the menu could not be exported";
  auto status = update_tray_task(app, "running", "x", std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "the menu could not be exported");
  // The failed update leaves the away menu in place.
  EXPECT_EQ(menu_text(tray().menu()), before);
}

// Text from the page goes into labels unchanged apart from UTF-8 repair and shortening; the
// menu facility deals with "&" (a lone one hidden, "&&" shown as "&").
TEST_F(UpdateTrayTask, HostileTextStillGivesAValidMenu) {
  // Shortening counts ampersands like any other character, so 1 << 20 of them become 37 and "...".
  const std::string megabyte(1 << 20, '&');
  const struct {
    const char* name;
    std::string text;
    std::string label_after_prefix;
  } cases[] = {
      {"control characters", "a\tb\nc\x01\x7F", "a\tb\nc\x01\x7F"},
      {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"invalid UTF-8", "bad\xC3(\xFF", "bad\uFFFD(\uFFFD"},
      {"megabyte of ampersands", megabyte, std::string(37, '&') + "..."},
      {"ampersand runs", "R&D && &&& sync", "R&D && &&& sync"},
      {"markup-like", "<b>bold</b> &amp; <a href='x'>", "<b>bold</b> &amp; <a href='x'>"},
  };
  for (const auto& c : cases) {
    // These four states show page text; each gets the same text as both title and extra, and reads
    // only the one it uses.
    for (const char* state : {"running", "planned_break", "idle", "break"}) {
      ASSERT_TRUE(update_tray_task(app, state, c.text, c.text)) << c.name << " / " << state;
      const auto& items = tray().menu().items;
      // The status line, one text line and the four footer lines make at least five.
      ASSERT_GE(items.size(), 5u) << c.name;
      const auto& line = std::string(state) == "running" || std::string(state) == "planned_break"
                             ? items[0].label
                             : items[1].label;
      // The prefix ends at the first space, so spaces inside the text do not move the split.
      const auto space = line.find(' ');
      ASSERT_NE(space, std::string::npos) << c.name;
      EXPECT_EQ(line.substr(space + 1), c.label_after_prefix) << c.name << " / " << state;
      for (const auto& item : items)
        EXPECT_EQ(shell::repair_utf8(item.label), item.label) << c.name;
      // The last four items are still the footer, whatever the text did to the lines above.
      EXPECT_THAT(menu_text(std::vector(items.end() - 4, items.end())), ElementsAreArray(kFooter));
    }
  }
}

}  // namespace
}  // namespace orvu::tray
