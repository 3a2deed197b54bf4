// The tray menu for each reported status: a disabled status line, the actions that fit it and the
// fixed footer. Every report builds a whole new menu and puts it in place of the old one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace orvu::tray {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayNotFound = "Tray icon not found";

// Separator, "Show", "Reload", "Quit". Items appended before a failure stay; the caller drops the
// list.
shell::Status append_footer(std::vector<shell::MenuItem>& items);

// "⏸ Ready", the "Next:" line when `next` is given (even empty), then the footer.
shell::Result<shell::Menu> build_idle_menu(const std::optional<std::string>& next);

// The menu for a status word; words outside the vocabulary get the idle menu without a next line.
shell::Result<shell::Menu> build_tray_menu(std::string_view state,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& extra);

// Puts the menu for `state` on the tray item "main-tray". On failure the error text is the one
// handed back to the page; the tray keeps its previous menu unless the replacement itself failed.
shell::Status update_tray_task(shell::App& app, std::string_view state,
                               const std::optional<std::string>& title,
                               const std::optional<std::string>& extra);

}  // namespace orvu::tray
