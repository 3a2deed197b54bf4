/*
 * Translates between a WindowRecord and a live shell::Window, with each step gated by a StateFlags
 * bit. apply_record pushes a record through setter calls and stops at the first one that fails.
 * live_record builds a fresh record from getters. capture updates an existing record, but skips
 * size and position while the window is maximized or minimized.
 */
#include "window_state/placement.h"

#include <cstdint>

namespace orvu::window_state {
namespace {

// Half-open test: a monitor at x 0 with width 1920 contains px 1919 but not px 1920.
bool inside(int64_t px, int64_t py, const shell::Monitor& monitor) {
  const int64_t mx = monitor.position.x;
  const int64_t my = monitor.position.y;
  return mx <= px && px < mx + monitor.size.width && my <= py && py < my + monitor.size.height;
}

using FlagQuery = shell::Result<bool> (shell::Window::*)();

// Reads one on/off state into `field` when `flag` is asked for.
shell::Status take(shell::Window& window, StateFlags flags, StateFlag flag, FlagQuery query,
                   bool& field) {
  if (!has(flags, flag)) return {};
  // Calls the given member getter, for example &shell::Window::is_visible, so one helper serves
  // all four on/off states; an unselected flag leaves field untouched.
  auto value = (window.*query)();
  if (!value) return value.error();
  field = value.value();
  return {};
}

}  // namespace

bool intersects(const WindowRecord& record, const shell::Monitor& monitor) {
  const int64_t left = record.x;
  const int64_t top = record.y;
  // right and bottom lie one past the last pixel. Example: x 1800 with width 200 gives right 2000,
  // which misses a 1920-wide monitor at 0, but the left corners at 1800 still match it.
  const int64_t right = left + record.width;
  const int64_t bottom = top + record.height;
  return inside(left, top, monitor) || inside(right, top, monitor) ||
         inside(left, bottom, monitor) || inside(right, bottom, monitor);
}

shell::Status apply_record(shell::Window& window, const WindowRecord& record, StateFlags flags) {
  if (has(flags, DECORATIONS)) {
    if (auto done = window.set_decorations(record.decorated); !done) return done;
  }
  if (has(flags, POSITION)) {
    auto monitors = window.available_monitors();
    if (!monitors) return monitors.error();
    // For a maximized record, prev_x/prev_y (the position before the latest recorded move) are
    // used instead of x/y. The monitor test below still uses x/y.
    const shell::PhysicalPosition position =
        record.maximized ? shell::PhysicalPosition{record.prev_x, record.prev_y}
                         : shell::PhysicalPosition{record.x, record.y};
    // set_position runs once for each monitor the record touches, always with the same position;
    // when no monitor is touched, the window keeps the position the system gave it.
    for (const shell::Monitor& monitor : monitors.value()) {
      if (!intersects(record, monitor)) continue;
      if (auto done = window.set_position(position); !done) return done;
    }
  }
  if (has(flags, SIZE)) {
    if (auto done = window.set_inner_size({record.width, record.height}); !done) return done;
  }
  // This step only ever maximizes: a record with maximized false does not unmaximize. Likewise
  // VISIBLE below shows and focuses the window but never hides it.
  if (has(flags, MAXIMIZED) && record.maximized) {
    if (auto done = window.maximize(); !done) return done;
  }
  if (has(flags, FULLSCREEN)) {
    if (auto done = window.set_fullscreen(record.fullscreen); !done) return done;
  }
  if (has(flags, VISIBLE) && record.visible) {
    if (auto done = window.show(); !done) return done;
    if (auto done = window.set_focus(); !done) return done;
  }
  return {};
}

shell::Result<WindowRecord> live_record(shell::Window& window, StateFlags flags) {
  // Starts from the default record, so fields whose flag is not selected keep their defaults:
  // visible and decorated true, everything else zero or false.
  WindowRecord record;
  if (has(flags, SIZE)) {
    auto size = window.inner_size();
    if (!size) return size.error();
    record.width = size.value().width;
    record.height = size.value().height;
  }
  if (has(flags, POSITION)) {
    auto position = window.outer_position();
    if (!position) return position.error();
    record.x = position.value().x;
    record.y = position.value().y;
  }
  if (auto done = take(window, flags, MAXIMIZED, &shell::Window::is_maximized, record.maximized);
      !done) {
    return done.error();
  }
  if (auto done = take(window, flags, VISIBLE, &shell::Window::is_visible, record.visible); !done) {
    return done.error();
  }
  if (auto done = take(window, flags, DECORATIONS, &shell::Window::is_decorated, record.decorated);
      !done) {
    return done.error();
  }
  if (auto done = take(window, flags, FULLSCREEN, &shell::Window::is_fullscreen, record.fullscreen);
      !done) {
    return done.error();
  }
  return record;
}

shell::Status capture(shell::Window& window, WindowRecord& record, StateFlags flags) {
  // is_maximized is read whenever size or position is asked for, even without MAXIMIZED, because
  // it decides whether geometry may be read further down.
  const bool placement = has(flags, SIZE) || has(flags, POSITION);
  bool maximized = false;
  bool minimized = false;
  if (placement || has(flags, MAXIMIZED)) {
    auto value = window.is_maximized();
    if (!value) return value.error();
    maximized = value.value();
  }
  if (placement) {
    auto value = window.is_minimized();
    if (!value) return value.error();
    minimized = value.value();
  }

  // maximized is stored only under MAXIMIZED; under SIZE or POSITION alone it only acts as a gate.
  if (has(flags, MAXIMIZED)) record.maximized = maximized;
  if (auto done = take(window, flags, FULLSCREEN, &shell::Window::is_fullscreen, record.fullscreen);
      !done) {
    return done;
  }
  if (auto done = take(window, flags, DECORATIONS, &shell::Window::is_decorated, record.decorated);
      !done) {
    return done;
  }
  if (auto done = take(window, flags, VISIBLE, &shell::Window::is_visible, record.visible); !done)
    return done;

  // The on/off states are stored before this return. Example: SIZE|VISIBLE on a maximized window
  // updates visible but keeps the old width and height.
  if (maximized || minimized) return {};
  if (has(flags, SIZE)) {
    auto size = window.inner_size();
    if (!size) return size.error();
    // Both dimensions are kept unless both are positive, so a 0 x 600 report leaves an old 800 x
    // 600 in place.
    if (size.value().width > 0 && size.value().height > 0) {
      record.width = size.value().width;
      record.height = size.value().height;
    }
  }
  if (has(flags, POSITION)) {
    auto position = window.outer_position();
    if (!position) return position.error();
    record.x = position.value().x;
    record.y = position.value().y;
  }
  return {};
}

}  // namespace orvu::window_state
