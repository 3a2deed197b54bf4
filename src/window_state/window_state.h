// The window-state service: remembers each window's placement across runs, restores it when the
// window is created, follows moves and resizes, and writes the state file at exit. Also the three
// operations behind the service's commands, callable from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/result.h"
#include "shell/service.h"
#include "shell/window.h"
#include "window_state/window_record.h"

namespace orvu::window_state {

struct Settings {
  StateFlags flags = ALL;
  // Windows neither restored at creation nor tracked.
  std::set<std::string, std::less<>> denylist{"mini"};
  std::string file_name = ".window-state.json";
  // Names the folder under the user's configuration folder.
  std::string identifier;
};

class WindowStateService : public shell::Service {
 public:
  explicit WindowStateService(Settings settings);

  std::string_view name() const override { return "window-state"; }
  // Loads the state file; a missing or malformed one leaves the cache empty, silently.
  shell::Status start(shell::App& app) override;
  void window_created(shell::App& app, const std::shared_ptr<shell::Window>& window) override;
  void window_event(shell::App& app, const std::shared_ptr<shell::Window>& window,
                    shell::WindowEvent& event) override;
  // Exit: saves every record; a failure is ignored.
  void run_event(shell::App& app, const shell::RunEvent& event) override;

  // The commands "filename", "restore_state" and "save_window_state". `flags` as the page sent
  // it; bits beyond the six are refused.
  const std::string& filename() const { return settings_.file_name; }
  shell::Status restore_state(shell::App& app, std::string_view label, uint64_t flags);
  shell::Status save_window_state(shell::App& app, uint64_t flags);

  // A copy of the cache, for inspection.
  RecordCache records() const;

 private:
  // Main thread only.
  shell::Status restore(shell::Window& window, StateFlags flags);
  shell::Result<RecordCache> capture_open_windows(shell::App& app, StateFlags flags);
  shell::Status save(shell::App& app, StateFlags flags);
  void moved(shell::Window& window, shell::PhysicalPosition position);
  void resized(shell::Window& window, shell::PhysicalSize size);
  void close_requested(shell::Window& window);

  const Settings settings_;
  // Order: restoring, then cache.
  mutable std::mutex cache_mutex_;
  RecordCache cache_;
  std::set<std::string, std::less<>> tracked_;
  // Held while a restore runs so that the move and resize handlers, which only test it, leave
  // out what the restore itself changes. A semaphore rather than a mutex: testing it from the
  // thread that holds it (a backend reporting a move inside a restore) is well defined.
  std::binary_semaphore restoring_{1};
};

}  // namespace orvu::window_state
