// The state flags that select parts of a window's placement, and the record kept per window
// label: what the service restores at creation, updates while tracking and writes to its file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace orvu::window_state {

using StateFlags = uint32_t;

// Values as the pages know them from the global script interface.
enum StateFlag : StateFlags {
  SIZE = 1,
  POSITION = 2,
  MAXIMIZED = 4,
  VISIBLE = 8,
  DECORATIONS = 16,
  FULLSCREEN = 32,
  ALL = 63,
};

constexpr bool has(StateFlags flags, StateFlag flag) { return (flags & flag) != 0; }
constexpr bool valid_flags(uint64_t flags) { return (flags & ~uint64_t{ALL}) == 0; }

// Sizes are inner (content) sizes and positions outer (frame) positions, in physical pixels.
struct WindowRecord {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;  // x before the latest recorded move: where a maximized window came from
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
};

// The default record stands for "nothing saved".
inline bool is_default(const WindowRecord& record) { return record == WindowRecord{}; }

// Window label -> record; labels of windows this run never opens are kept too.
using RecordCache = std::map<std::string, WindowRecord, std::less<>>;

}  // namespace orvu::window_state
