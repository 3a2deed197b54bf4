/*
 * Builds each tray menu into a fresh item list: a disabled status line first, then any enabled
 * actions, then the footer that finish appends. build_tray_menu picks the layout from
 * parse_status. update_tray_task looks up the tray by id, builds the menu and only then hands it
 * over. Every helper passes the first creation error up unchanged.
 */
#include "tray/tray_menu.h"

#include "tray/format_title.h"
#include "tray/status.h"

namespace orvu::tray {
namespace {

using Items = std::vector<shell::MenuItem>;

constexpr const char* kReady = "\u23F8 Ready";
constexpr const char* kAway = "\U0001F4A4 Away";
constexpr const char* kOnBreak = "\u2615 On Break";
constexpr const char* kRunningPrefix = "\u25B6";
constexpr const char* kPlannedBreakPrefix = "\U0001F37D";
constexpr const char* kResumePrefix = "\u21A9";
constexpr const char* kNextPrefix = "Next:";

// Moves a created item into the list or returns its error; every builder below chains through
// this.
shell::Status add(Items& items, shell::Result<shell::MenuItem> item) {
  if (!item) return item.error();
  items.push_back(std::move(item.value()));
  return {};
}

// Created disabled: status and info lines only display text.
shell::Status add_line(Items& items, const char* id, std::string_view label) {
  return add(items, shell::normal_item(id, label, false));
}

shell::Status add_action(Items& items, const char* id, std::string_view label) {
  return add(items, shell::normal_item(id, label, true));
}

// Takes the list by value, so the footer is appended to this menu's own items before the menu is
// made.
shell::Result<shell::Menu> finish(Items items) {
  if (auto footer = append_footer(items); !footer) return footer.error();
  return shell::make_menu(std::move(items));
}

shell::Result<shell::Menu> task_menu(const char* prefix, const std::optional<std::string>& title,
                                     const char* default_title) {
  Items items;
  // A missing title falls back to default_title; for example, a running task without a title shows
  // "▶ Task".
  if (auto status = add_line(items, "status", format_title(prefix, title.value_or(default_title)));
      !status) {
    return status.error();
  }
  if (auto status = add_action(items, "complete", "Complete"); !status) return status.error();
  if (auto status = add_action(items, "interrupt", "Interrupt"); !status) return status.error();
  return finish(std::move(items));
}

}  // namespace

shell::Status append_footer(Items& items) {
  if (auto status = add(items, shell::separator_item()); !status) return status;
  if (auto status = add_action(items, "show", "Show"); !status) return status;
  if (auto status = add_action(items, "reload", "Reload"); !status) return status;
  return add_action(items, "quit", "Quit");
}

shell::Result<shell::Menu> build_idle_menu(const std::optional<std::string>& next) {
  Items items;
  if (auto status = add_line(items, "status", kReady); !status) return status.error();
  if (next) {
    if (auto status = add_line(items, "next-info", format_title(kNextPrefix, *next)); !status) {
      return status.error();
    }
  }
  return finish(std::move(items));
}

shell::Result<shell::Menu> build_tray_menu(std::string_view state,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& extra) {
  switch (parse_status(state)) {
    case TrayStatus::Idle:
      // Only the literal word "idle" shows the next line; unknown words also parse as Idle but get
      // none.
      return build_idle_menu(state == "idle" ? extra : std::nullopt);
    case TrayStatus::Away: {
      Items items;
      if (auto status = add_line(items, "status", kAway); !status) return status.error();
      return finish(std::move(items));
    }
    case TrayStatus::Break: {
      Items items;
      if (auto status = add_line(items, "status", kOnBreak); !status) return status.error();
      // On a break, extra is the resume text, shown after the return-arrow prefix.
      if (extra) {
        if (auto status = add_line(items, "resume-info", format_title(kResumePrefix, *extra));
            !status) {
          return status.error();
        }
      }
      return finish(std::move(items));
    }
    case TrayStatus::Running:
      return task_menu(kRunningPrefix, title, "Task");
    case TrayStatus::PlannedBreak:
      return task_menu(kPlannedBreakPrefix, title, "Break");
  }
  // Reached only for a value outside the enum, since every case returns.
  return build_idle_menu(std::nullopt);
}

shell::Status update_tray_task(shell::App& app, std::string_view state,
                               const std::optional<std::string>& title,
                               const std::optional<std::string>& extra) {
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return shell::make_error(kTrayNotFound);
  // The menu is fully built before set_menu, so a build failure never touches the current menu.
  auto menu = build_tray_menu(state, title, extra);
  if (!menu) return menu.error();
  return tray->set_menu(std::move(menu.value()));
}

}  // namespace orvu::tray
