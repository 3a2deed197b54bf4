// A shell service: a named part of the shell that the application starts in registration order
// and that sees window creation, window events and run events before the program's handlers.
#pragma once

#include <memory>
#include <string_view>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/result.h"
#include "shell/window.h"

namespace shell {

class Service {
 public:
  virtual ~Service() = default;

  virtual std::string_view name() const = 0;
  // Called once while the application is built, before any window exists.
  virtual Status start(App& /*app*/) { return {}; }
  virtual void window_created(App& /*app*/, const std::shared_ptr<Window>& /*window*/) {}
  virtual void window_event(App& /*app*/, const std::shared_ptr<Window>& /*window*/,
                            WindowEvent& /*event*/) {}
  virtual void run_event(App& /*app*/, const RunEvent& /*event*/) {}
};

}  // namespace shell
