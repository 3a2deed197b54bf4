// The running application as the program and the services see it: windows by label, window
// creation, exit requests and main-thread dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/window.h"

namespace shell {

class App {
 public:
  virtual ~App() = default;

  // The web view window with this label, or null.
  virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> webview_windows() = 0;
  virtual Result<std::shared_ptr<Window>> create_webview_window(const WindowSettings& settings) = 0;

  // Ends the event loop with this exit code once the exit request has been announced.
  virtual void request_exit(int exit_code) = 0;

  // Queues work for the main thread; work from one thread runs in the order it was posted.
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace shell
