/*
 * Keeps an in-memory map of window records: it is filled from the state file at start and written
 * back on exit or on request. Each created window that is not denylisted is restored from its
 * record, or seeds one from its live values, and then becomes tracked. After that, Moved and
 * Resized events update its position and size, and a close request captures it. cache_mutex_
 * guards the map and the tracked set; the restoring_ semaphore is held during a restore so that
 * events arriving meanwhile are dropped.
 */
#include "window_state/window_state.h"

#include <utility>

#include "window_state/atomic_file.h"
#include "window_state/main_thread_call.h"
#include "window_state/placement.h"
#include "window_state/state_file.h"
#include "window_state/state_path.h"

namespace orvu::window_state {
namespace {

// Holds the restoring semaphore for a scope; `try_hold` tests it without waiting.
class RestoringHold {
 public:
  // hold blocks until the semaphore is free, so two restores never overlap.
  static RestoringHold hold(std::binary_semaphore& semaphore) {
    semaphore.acquire();
    return RestoringHold(&semaphore);
  }
  // try_hold never blocks; a failed attempt converts to false and releases nothing on destruction.
  static RestoringHold try_hold(std::binary_semaphore& semaphore) {
    return RestoringHold(semaphore.try_acquire() ? &semaphore : nullptr);
  }
  RestoringHold(RestoringHold&& other) noexcept
      : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  RestoringHold(const RestoringHold&) = delete;
  RestoringHold& operator=(const RestoringHold&) = delete;
  RestoringHold& operator=(RestoringHold&&) = delete;
  ~RestoringHold() {
    if (semaphore_) semaphore_->release();
  }
  explicit operator bool() const { return semaphore_ != nullptr; }

 private:
  explicit RestoringHold(std::binary_semaphore* semaphore) : semaphore_(semaphore) {}
  std::binary_semaphore* semaphore_;
};

shell::Error invalid_flags(uint64_t flags) {
  return shell::make_error("Invalid state flags bits: " + std::to_string(flags));
}

shell::Result<std::filesystem::path> folder_for(const Settings& settings) {
  return state_folder(current_platform(), current_environment(), settings.identifier);
}

}  // namespace

WindowStateService::WindowStateService(Settings settings) : settings_(std::move(settings)) {}

shell::Status WindowStateService::start(shell::App& /*app*/) {
  auto folder = folder_for(settings_);
  // A missing folder, or a file that cannot be read or decoded, leaves the cache empty, and start
  // still succeeds.
  if (!folder) return {};
  auto loaded = load_state_file(folder.value() / settings_.file_name);
  if (!loaded) return {};
  std::lock_guard lock(cache_mutex_);
  cache_ = std::move(loaded.value());
  return {};
}

void WindowStateService::window_created(shell::App& /*app*/,
                                        const std::shared_ptr<shell::Window>& window) {
  const std::string& label = window->label();
  // Denylisted windows are neither restored nor tracked. The restore runs before the label is
  // tracked, and its result is dropped.
  if (settings_.denylist.contains(label)) return;
  (void)restore(*window, settings_.flags);
  std::lock_guard lock(cache_mutex_);
  // try_emplace keeps any record restore used or inserted; membership in tracked_ is what lets
  // moved, resized and close_requested write to the cache.
  cache_.try_emplace(label);
  tracked_.insert(label);
}

void WindowStateService::window_event(shell::App& /*app*/,
                                      const std::shared_ptr<shell::Window>& window,
                                      shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEvent::Kind::Moved:
      moved(*window, event.position);
      break;
    case shell::WindowEvent::Kind::Resized:
      resized(*window, event.size);
      break;
    case shell::WindowEvent::Kind::CloseRequested:
      close_requested(*window);
      break;
    case shell::WindowEvent::Kind::Focused:
      break;
  }
}

void WindowStateService::run_event(shell::App& app, const shell::RunEvent& event) {
  // The result of the exit-time save is dropped.
  if (event.kind != shell::RunEvent::Kind::Exit) return;
  (void)save(app, settings_.flags);
}

shell::Status WindowStateService::restore_state(shell::App& app, std::string_view label,
                                                uint64_t flags) {
  // Checked on the full 64-bit value before narrowing: 64 or 1 << 40 is refused with an error that
  // names the value.
  if (!valid_flags(flags)) return invalid_flags(flags);
  // The label is copied into the work, which runs on the main thread while this call waits for its
  // answer.
  return call_on_main_thread<shell::Status>(
      app, [this, &app, label = std::string(label), flags]() -> shell::Status {
        auto window = app.get_webview_window(label);
        if (!window) return shell::make_error("Couldn't find window with label: " + label);
        return restore(*window, static_cast<StateFlags>(flags));
      });
}

shell::Status WindowStateService::save_window_state(shell::App& app, uint64_t flags) {
  if (!valid_flags(flags)) return invalid_flags(flags);
  return save(app, static_cast<StateFlags>(flags));
}

RecordCache WindowStateService::records() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

shell::Status WindowStateService::restore(shell::Window& window, StateFlags flags) {
  const RestoringHold restoring = RestoringHold::hold(restoring_);
  std::lock_guard lock(cache_mutex_);
  const std::string& label = window.label();
  // A default record counts as nothing saved, so the live values replace it instead of being
  // applied.
  if (auto found = cache_.find(label); found != cache_.end() && !is_default(found->second)) {
    return apply_record(window, found->second, flags);
  }
  auto live = live_record(window, flags);
  if (!live) return live.error();
  // Seeds the cache with the live state, so later events and saves start from real values.
  cache_.insert_or_assign(label, live.value());
  if (has(flags, VISIBLE)) {
    if (auto shown = window.show(); !shown) return shown;
    return window.set_focus();
  }
  return {};
}

shell::Result<RecordCache> WindowStateService::capture_open_windows(shell::App& app,
                                                                    StateFlags flags) {
  // Captures each cached label that has an open window, updating the record in place. A failure
  // stops the loop with the earlier records already changed; the returned map is a copy taken
  // under the lock.
  std::lock_guard lock(cache_mutex_);
  for (auto& [label, record] : cache_) {
    auto window = app.get_webview_window(label);
    if (!window) continue;
    if (auto captured = capture(*window, record, flags); !captured) return captured.error();
  }
  return cache_;
}

shell::Status WindowStateService::save(shell::App& app, StateFlags flags) {
  auto folder = folder_for(settings_);
  // Unlike start, save reports a missing configuration folder.
  if (!folder) return folder.error();
  // The windows are asked on the main thread; the file is written wherever the save runs,
  // from a copy, holding no lock.
  auto records = call_on_main_thread<shell::Result<RecordCache>>(
      app, [this, &app, flags] { return capture_open_windows(app, flags); });
  if (!records) return records.error();
  if (auto created = create_folders(folder.value()); !created) return created;
  auto text = encode_state_file(records.value());
  if (!text) return text.error();
  return replace_file(folder.value() / settings_.file_name, text.value());
}

void WindowStateService::moved(shell::Window& window, shell::PhysicalPosition position) {
  if (!has(settings_.flags, POSITION)) return;
  // While a restore holds the semaphore, the moves it causes are ignored; otherwise the hold is
  // taken and released around this update.
  const RestoringHold free = RestoringHold::try_hold(restoring_);
  if (!free) return;
  // A failed minimized query counts as not minimized.
  if (window.is_minimized().value_or(false)) return;
  std::lock_guard lock(cache_mutex_);
  if (!tracked_.contains(window.label())) return;
  WindowRecord& record = cache_[window.label()];
  // Example: x 100 followed by a move to 300 gives prev_x 100 and x 300; the move a maximize
  // causes leaves the earlier position in prev_x.
  record.prev_x = record.x;
  record.prev_y = record.y;
  record.x = position.x;
  record.y = position.y;
}

void WindowStateService::resized(shell::Window& window, shell::PhysicalSize size) {
  if (!has(settings_.flags, SIZE)) return;
  const RestoringHold free = RestoringHold::try_hold(restoring_);
  if (!free) return;
  if (window.is_minimized().value_or(false)) return;
  // Without a frame or resizing the window manager may report it maximized while it is not.
  const bool maximized = window.is_decorated().value_or(false) &&
                         window.is_resizable().value_or(false) &&
                         window.is_maximized().value_or(false);
  if (maximized) return;
  // Like a capture, a zero size is never stored: restoring it would leave an unusable window.
  if (size.width == 0 || size.height == 0) return;
  std::lock_guard lock(cache_mutex_);
  // Tracked labels already received an entry in window_created, so the lookup finds their existing
  // record.
  if (!tracked_.contains(window.label())) return;
  WindowRecord& record = cache_[window.label()];
  record.width = size.width;
  record.height = size.height;
}

void WindowStateService::close_requested(shell::Window& window) {
  std::lock_guard lock(cache_mutex_);
  // Captures with the configured flags; this is not gated by restoring_, and the result is
  // dropped.
  if (!tracked_.contains(window.label())) return;
  (void)capture(window, cache_[window.label()], settings_.flags);
}

}  // namespace orvu::window_state
