// The shell's tray service ("tray"): pages make tray items of their own, find any item of the
// application by its id, and change an item's icon, menu, title, tooltip and visibility through
// their handles. A page's items go when it closes their handle or goes away.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "shell/service.h"

namespace shell {

struct TrayBook;

// Tray items made by pages that may exist at once, all pages together.
inline constexpr size_t kMaxPageTrayIcons = 32;

// "Click", "DoubleClick", "Enter", "Move" or "Leave" with the item's id, and for the first two
// the button ("Left", "Right", "Middle") and its state ("Up", "Down"): what the page's handler
// receives.
std::string tray_event_json(std::string_view tray_id, const TrayIconEvent& event);

class TrayService final : public Service {
 public:
  TrayService();
  ~TrayService() override;

  std::string_view name() const override { return "tray"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  void page_closed(App& app, PageId page) override;

 private:
  std::shared_ptr<TrayBook> book_;
};

}  // namespace shell
