// The dialog service ("dialog"): message, ask and confirm boxes and the open and save file
// choosers, shown for the calling window without holding up the event loop.
#pragma once

#include <memory>

#include "shell/service.h"

namespace shell {

// Implemented by the platform backend.
std::unique_ptr<Service> make_dialog_service();

}  // namespace shell
