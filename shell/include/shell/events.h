// Run events of the application and events of its windows, as handed to services and handlers.
#pragma once

#include "shell/geometry.h"

namespace shell {

struct RunEvent {
  enum class Kind {
    Ready,          // the event loop runs and the configured windows exist
    Reopen,         // the program was opened again while it runs
    ExitRequested,  // an exit was asked for; the loop ends after this event
    Exit,           // the loop has ended; last chance to write state
  };
  Kind kind = Kind::Ready;
  bool has_visible_windows = false;  // Reopen
  int exit_code = 0;                 // ExitRequested, Exit
};

struct WindowEvent {
  enum class Kind {
    CloseRequested,
    Focused,  // `focused` tells gained or lost
    Moved,    // `position`: new outer position
    Resized,  // `size`: new inner size
  };
  Kind kind = Kind::CloseRequested;
  bool focused = false;
  PhysicalPosition position;
  PhysicalSize size;

  // Close requests only: keeps the window alive.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

}  // namespace shell
