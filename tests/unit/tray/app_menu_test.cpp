/*
 * Checks the application menu bar built against a recording app: three enabled submenus whose
 * entries come in a fixed order, which entries are predefined and of which kind, and the keyboard
 * shortcut each entry carries or lacks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/testing/recording_app.h"
#include "tray/app_menu.h"
#include "tray/menu_text.h"

namespace orvu::tray {
namespace {

using shell::Accelerator;
using shell::MenuItem;
using shell::PredefinedMenuItem;
using ::testing::ElementsAre;
using testing::menu_text;

TEST(AppMenu, ThreeSubmenusInOrder) {
  shell::testing::RecordingApp app;
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu);
  const auto& bar = menu.value().items;
  EXPECT_THAT(menu_text(bar), ElementsAre("submenu|Orvu", "submenu|Edit", "submenu|View"));
  for (const auto& submenu : bar) EXPECT_TRUE(submenu.enabled) << submenu.label;

  // Only check_update is an ordinary item with an id and an enabled flag; the rest of this submenu
  // is predefined entries and separators.
  EXPECT_THAT(menu_text(bar[0].children),
              ElementsAre("predefined|About Orvu", "---", "check_update|Check for Updates...|on",
                          "---", "predefined|Hide Orvu", "predefined|Hide Others",
                          "predefined|Show All", "---", "predefined|Quit Orvu"));
  EXPECT_THAT(
      menu_text(bar[1].children),
      ElementsAre("predefined|Undo", "predefined|Redo", "---", "predefined|Cu&t",
                  "predefined|&Copy", "predefined|&Paste", "---", "predefined|Select &All"));
  EXPECT_THAT(menu_text(bar[2].children),
              ElementsAre("reload|Reload|on", "force_reload|Force Reload|on"));
}

TEST(AppMenu, PredefinedKindsAndKeys) {
  shell::testing::RecordingApp app;
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu);
  const auto& orvu = menu.value().items[0].children;
  const auto& edit = menu.value().items[1].children;
  const auto& view = menu.value().items[2].children;

  // The indices skip the separators at orvu[1], orvu[3], orvu[7], edit[2] and edit[6], and skip
  // check_update at orvu[2].
  const struct {
    const MenuItem& item;
    PredefinedMenuItem which;
  } predefined[] = {
      {orvu[0], PredefinedMenuItem::About},      {orvu[4], PredefinedMenuItem::Hide},
      {orvu[5], PredefinedMenuItem::HideOthers}, {orvu[6], PredefinedMenuItem::ShowAll},
      {orvu[8], PredefinedMenuItem::Quit},       {edit[0], PredefinedMenuItem::Undo},
      {edit[1], PredefinedMenuItem::Redo},       {edit[3], PredefinedMenuItem::Cut},
      {edit[4], PredefinedMenuItem::Copy},       {edit[5], PredefinedMenuItem::Paste},
      {edit[7], PredefinedMenuItem::SelectAll},
  };
  for (const auto& p : predefined) {
    EXPECT_EQ(p.item.predefined, p.which) << p.item.label;
    // Predefined entries carry the shell's default shortcut for their kind, not one chosen by the
    // menu.
    EXPECT_EQ(p.item.accelerator, shell::default_accelerator(p.which)) << p.item.label;
  }
  // Check for Updates has no shortcut at all.
  EXPECT_FALSE(orvu[2].accelerator);
  EXPECT_EQ(view[0].accelerator, (Accelerator{.control = true, .key = "R"}));
  // Force Reload is Reload's shortcut with Shift added.
  EXPECT_EQ(view[1].accelerator, (Accelerator{.control = true, .shift = true, .key = "R"}));
}

}  // namespace
}  // namespace orvu::tray
