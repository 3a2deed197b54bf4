// Routines on the main window and on every web view window: show, rescue onto a monitor, reload.
// None reports a failure: a failing window request is skipped and the routine goes on.
#pragma once

#include <vector>

#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/window.h"

namespace orvu::windows {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kReloadScript = "window.location.reload()";
inline constexpr shell::PhysicalPosition kRescuePosition{100, 100};

// Shows the window "main" and gives it focus; does nothing when there is none.
void show_main_window(shell::App& app);

// Brings a window whose centre lies on no monitor back onto the screen.
void ensure_window_visible(shell::Window& window);

// Reloads the page of every web view window.
void reload_all_webviews(shell::App& app);

// Whether the centre of the frame (position, size) lies on one of the monitors: left and top
// edges inside, right and bottom edges outside.
bool centre_on_some_monitor(shell::PhysicalPosition position, shell::PhysicalSize size,
                            const std::vector<shell::Monitor>& monitors);

}  // namespace orvu::windows
