// The program's single entry routine.
#pragma once

namespace orvu {

// Assembles the shell, creates the configuration and runs the event loop until an exit request.
// Never returns: the process ends with the loop's exit code, or 101 after a fatal start-up failure.
[[noreturn]] void run();

}  // namespace orvu
