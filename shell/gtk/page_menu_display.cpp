/*
 * Holds the menus pages set per window and for the whole application, and rebuilds window menu
 * bars from them in one idle pass, while pop-ups go straight to popup_menu. set_window_menu and
 * set_app_menu only change the stored state and call install_soon. on_idle then runs install on
 * every window from hooks_.windows. The queued idle source holds `this`, so the destructor removes
 * it if it has not run yet.
 */
#include "page_menu_display.h"

#include "menu_popup.h"

namespace shell::gtk {

PageMenuDisplay::PageMenuDisplay(Hooks hooks) : hooks_(std::move(hooks)) {}

PageMenuDisplay::~PageMenuDisplay() {
  if (idle_) g_source_remove(idle_);
}

Result<std::shared_ptr<void>> PageMenuDisplay::popup(std::string_view window, const Menu& menu,
                                                     std::optional<Position> at) {
  auto target = hooks_.window(window);
  if (!target) return make_error("window not found");
  return popup_menu(*target, menu, at, hooks_.actions);
}

Status PageMenuDisplay::set_window_menu(std::string_view window, std::optional<Menu> menu) {
  if (menu) {
    auto target = hooks_.window(window);
    if (!target) return make_error("window not found");
    // Such windows (the borderless mini window) show no menu bar at all.
    if (!target->has_decorations_setting())
      return make_error("a window without decorations has no menu bar");
    // The map compares with std::less<>, so a string_view label can be looked up directly; only a
    // new entry copies the label into a string.
    auto found = window_menus_.find(window);
    if (found == window_menus_.end()) {
      window_menus_.emplace(std::string(window), std::move(*menu));
    } else {
      found->second = std::move(*menu);
    }
  } else if (auto found = window_menus_.find(window); found != window_menus_.end()) {
    window_menus_.erase(found);
  }
  install_soon();
  return {};
}

Status PageMenuDisplay::set_app_menu(std::optional<Menu> menu) {
  app_menu_ = std::move(menu);
  install_soon();
  return {};
}

void PageMenuDisplay::install(WebviewWindow& window) {
  // Windows without decorations are skipped here as well, so the idle pass leaves their content
  // alone.
  if (!window.has_decorations_setting()) return;
  const Menu* menu = nullptr;
  if (auto own = window_menus_.find(window.label()); own != window_menus_.end()) {
    menu = &own->second;
  } else if (app_menu_) {
    menu = &*app_menu_;
  } else if (const auto& program = hooks_.program_menu(); program) {
    menu = &*program;
  }
  // With no menu at any level, the window's bar is taken away.
  if (!menu) {
    window.install_menu_bar(nullptr, nullptr);
    return;
  }
  // Each build gets a fresh accelerator group, which is handed to the window along with the new
  // bar.
  auto accelerators = adopt(gtk_accel_group_new());
  window.install_menu_bar(build_menu_bar(*menu, accelerators.get(), hooks_.actions),
                          accelerators.get());
}

void PageMenuDisplay::install_soon() {
  if (!idle_) idle_ = g_idle_add(&PageMenuDisplay::on_idle, this);
}

gboolean PageMenuDisplay::on_idle(gpointer self_pointer) {
  auto* self = static_cast<PageMenuDisplay*>(self_pointer);
  // idle_ is cleared before installing, so a change made during install queues a new pass instead
  // of being lost.
  self->idle_ = 0;
  for (const auto& window : self->hooks_.windows()) self->install(*window);
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
