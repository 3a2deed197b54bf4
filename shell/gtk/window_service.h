// The shell's window ("window") and web view ("webview") services on GTK: queries in physical
// pixels, the window requests pages may make, and the web view's position, size, zoom and
// inspector.
#pragma once

#include <memory>

#include "shell/service.h"

namespace shell::gtk {

std::unique_ptr<Service> make_window_service();
std::unique_ptr<Service> make_webview_service();

}  // namespace shell::gtk
