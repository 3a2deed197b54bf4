/*
 * Describes the menu bar as a static table of plain entries, then turns it into shell items in two
 * passes: first every entry of all three submenus, then the submenus themselves and the bar. The
 * first failing creation ends the build, and its error is returned. The listener reacts only to
 * the ids of Normal entries and ignores every other id.
 */
#include "tray/app_menu.h"

#include <array>
#include <vector>

#include "tray/tray_item.h"
#include "windows/main_window.h"

namespace orvu::tray {
namespace {

using shell::PredefinedMenuItem;

// Only the fields for its kind are read: predefined and label for Predefined; id, label and
// accelerator for Normal.
struct Entry {
  enum class Kind { Separator, Predefined, Normal };
  Kind kind = Kind::Separator;
  PredefinedMenuItem predefined = PredefinedMenuItem::About;
  const char* id = nullptr;
  const char* label = nullptr;  // predefined: null keeps the platform's text
  const char* accelerator = nullptr;
};

struct Submenu {
  const char* title;
  std::vector<Entry> entries;
};

// A default-constructed Entry is a separator, because Kind defaults to Separator.
constexpr Entry separator() { return {}; }
constexpr Entry predefined(PredefinedMenuItem which, const char* label = nullptr) {
  return {.kind = Entry::Kind::Predefined, .predefined = which, .label = label};
}
constexpr Entry normal(const char* id, const char* label, const char* accelerator = nullptr) {
  return {.kind = Entry::Kind::Normal, .id = id, .label = label, .accelerator = accelerator};
}

// Built once on first call; the array size 3 must match the per-submenu lists in build_app_menu.
const std::array<Submenu, 3>& app_menu_definition() {
  static const std::array<Submenu, 3> definition{{
      {"Orvu",
       {predefined(PredefinedMenuItem::About, "About Orvu"), separator(),
        normal("check_update", "Check for Updates..."), separator(),
        predefined(PredefinedMenuItem::Hide, "Hide Orvu"),
        predefined(PredefinedMenuItem::HideOthers), predefined(PredefinedMenuItem::ShowAll),
        separator(), predefined(PredefinedMenuItem::Quit, "Quit Orvu")}},
      {"Edit",
       {predefined(PredefinedMenuItem::Undo), predefined(PredefinedMenuItem::Redo), separator(),
        predefined(PredefinedMenuItem::Cut), predefined(PredefinedMenuItem::Copy),
        predefined(PredefinedMenuItem::Paste), separator(),
        predefined(PredefinedMenuItem::SelectAll)}},
      {"View",
       {normal("reload", "Reload", "CmdOrCtrl+R"),
        normal("force_reload", "Force Reload", "CmdOrCtrl+Shift+R")}},
  }};
  return definition;
}

shell::Result<shell::MenuItem> make_entry(const Entry& entry) {
  switch (entry.kind) {
    case Entry::Kind::Separator:
      return shell::separator_item();
    case Entry::Kind::Predefined:
      // A null label takes the overload without text, so the platform's own wording stays.
      return entry.label ? shell::predefined_item(entry.predefined, entry.label)
                         : shell::predefined_item(entry.predefined);
    case Entry::Kind::Normal:
      // Normal entries are always created enabled; an accelerator is passed only when the entry
      // has one.
      return entry.accelerator ? shell::normal_item(entry.id, entry.label, true, entry.accelerator)
                               : shell::normal_item(entry.id, entry.label, true);
  }
  // Reached only for a kind outside the enum, since every case above returns.
  return shell::make_error("unknown menu entry");
}

}  // namespace

shell::Result<shell::Menu> build_app_menu(shell::App& /*app*/) {
  const auto& definition = app_menu_definition();
  // One item list per submenu, indexed like the definition, so submenu i receives entries[i].
  std::array<std::vector<shell::MenuItem>, 3> entries;
  for (size_t i = 0; i < definition.size(); ++i) {
    for (const Entry& entry : definition[i].entries) {
      auto item = make_entry(entry);
      if (!item) return item.error();
      entries[i].push_back(std::move(item.value()));
    }
  }
  std::vector<shell::MenuItem> submenus;
  for (size_t i = 0; i < definition.size(); ++i) {
    // Each list is moved out once, leaving entries[i] empty afterwards.
    auto submenu = shell::submenu_item(definition[i].title, true, std::move(entries[i]));
    if (!submenu) return submenu.error();
    submenus.push_back(std::move(submenu.value()));
  }
  return shell::make_menu(std::move(submenus));
}

void on_app_menu_event(shell::App& app, const shell::MenuEvent& event) {
  // Both ids lead to the same reload of every web view.
  if (event.id == "reload" || event.id == "force_reload") {
    windows::reload_all_webviews(app);
  } else if (event.id == "check_update") {
    send_tray_action(app, "check-update");
  }
}

}  // namespace orvu::tray
