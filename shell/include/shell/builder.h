// Assembling an application: services in registration order, the program's hooks, the
// configuration the shell needs, and the platform backend that builds and runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/invocation.h"
#include "shell/result.h"
#include "shell/service.h"
#include "shell/window.h"

namespace shell {

using SetupHook = std::function<Status(App&)>;
using WindowEventHandler = std::function<void(App&, const std::shared_ptr<Window>&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
// Decides whether a page may make a call, before any service or command sees it; an error is the
// text the page's call is rejected with.
using AccessHook = std::function<Status(const Invocation&)>;
// The program's own commands (names without "plugin:"); false when the name is not one of them.
using CommandHandler = std::function<bool(App&, const std::shared_ptr<Invocation>&)>;

struct AppConfig {
  // Reverse-domain identity; the single-instance name on the session bus.
  std::string identifier;
  std::string product_name;
  std::string version;
  // Windows created as soon as the event loop is ready, in this order.
  std::vector<WindowSettings> windows;
  Icon default_window_icon;
};

class Builder {
 public:
  Builder& service(std::unique_ptr<Service> service);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& access_check(AccessHook hook);
  Builder& invoke_handler(CommandHandler handler);

  std::vector<std::string_view> service_names() const;
  std::vector<std::unique_ptr<Service>>& services() { return services_; }
  const SetupHook& setup_hook() const { return setup_; }
  const std::vector<WindowEventHandler>& window_event_handlers() const { return window_handlers_; }
  const AccessHook& access_hook() const { return access_; }
  const CommandHandler& command_handler() const { return commands_; }

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_handlers_;
  AccessHook access_;
  CommandHandler commands_;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop until an exit request; returns the requested exit code.
  virtual int run(RunEventHandler handler) = 0;
};

// Builds the application on this platform's backend: creates the event loop and starts the
// services in their order. Fails when the platform cannot be brought up.
Result<std::unique_ptr<Application>> build_application(Builder builder, AppConfig config);

}  // namespace shell
