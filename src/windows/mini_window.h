// The mini window: created on first use and then only shown and hidden, hidden again shortly after
// it loses focus unless the page pinned it; also the two global shortcuts and their handler.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/global_shortcut.h"
#include "shell/window.h"

namespace orvu::windows {

inline constexpr const char* kMiniLabel = "mini";
inline constexpr std::chrono::milliseconds kMiniHideDelay{150};

// Set by the page through set_mini_pinned; only suppresses the focus-loss hide. Relaxed access:
// nothing else is published through it.
extern std::atomic<bool> MINI_WINDOW_PINNED;
// The production web address without its trailing slash; the mini page is this + "/mini".
extern const std::string WEB_APP_BASE_URL;

inline constexpr shell::Shortcut kShowMainShortcut{{.super = true, .shift = true},
                                                   shell::KeyCode::KeyT};
inline constexpr shell::Shortcut kToggleMiniShortcut{{.super = true, .shift = true},
                                                     shell::KeyCode::KeyM};

void set_mini_pinned(bool pinned);

// The settings the mini window is created with; nothing changes them later.
shell::WindowSettings mini_window_settings();

// Creates the mini window on first use; afterwards hides it when visible, otherwise shows and
// focuses it. Never fails towards the caller: a failed creation is reported on standard error.
void toggle_mini_window(shell::App& app);

// The focus-loss rule, for every focus change: when "mini" loses focus while unpinned, a hide is
// scheduled for kMiniHideDelay later. Returns whether one was scheduled.
bool on_mini_focus_changed(const std::shared_ptr<shell::Window>& window, bool focused);

// The delayed half of the rule on a detached thread: sleep, re-read the pinned flag, hide when
// still unpinned. `done` runs on that thread at its end. If no thread can be started the window
// is hidden at once: an unpinned panel left floating above everything is worse than an early hide.
void hide_later_unless_pinned(const std::shared_ptr<shell::Window>& window,
                              std::chrono::milliseconds delay,
                              const std::function<void()>& done = {});

// Press only: Super+Shift+T shows the main window, Super+Shift+M toggles the mini window.
void handle_shortcut(shell::App& app, const shell::Shortcut& shortcut, shell::ShortcutState state);

}  // namespace orvu::windows
