#include "app/setup.h"

#include "windows/main_window.h"

namespace orvu::app {

shell::Status setup(shell::App& app) {
  if (auto main = app.get_webview_window(windows::kMainLabel)) windows::ensure_window_visible(*main);
  return {};
}

}  // namespace orvu::app
