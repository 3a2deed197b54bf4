// A shell service: a named part of the shell that the application starts in registration order
// and that sees window creation, window events and run events before the program's handlers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/invocation.h"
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
  // Calls "plugin:<name>|<command>" that passed the access check, on the main thread. Returns
  // false for a command the service does not have; otherwise replies now or later, once.
  virtual bool handle_command(App& /*app*/, const std::shared_ptr<Invocation>& /*call*/) { return false; }
  // A page went away (replaced by a new load, or its web view closed); on the main thread. What
  // the service keeps for that page is released here.
  virtual void page_closed(App& /*app*/, PageId /*page*/) {}
  // Script run at document start in the page of every frame of every web view, or empty.
  virtual std::string page_script() const { return {}; }
};

}  // namespace shell
