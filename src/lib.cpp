/*
 * Runs start-up in a fixed order: configuration, updater context, builder, bridge configuration,
 * then the application. The first failure exits with the fatal status; otherwise the process exits
 * with the event loop's code.
 */
#include "lib.h"

#include <cstdio>
#include <cstdlib>

#include "app/lifecycle.h"
#include "app/startup.h"
#include "bridge/hooks.h"

namespace orvu {

void run() {
  auto config = app::create_config_on_thread();
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().message.c_str());
    // _Exit skips atexit handlers and static destructors; stderr is unbuffered, so the message is
    // already written.
    std::_Exit(app::kFatalExitStatus);
  }
  // The updater's settings are checked before anything is shown: an http endpoint is fatal.
  auto updater = app::make_updater_context(config.value());
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().message.c_str());
    std::_Exit(app::kFatalExitStatus);
  }
  shell::Builder builder = app::make_builder(std::move(updater.value()));
  bridge::use_configuration(config.value());
  auto application = shell::build_application(std::move(builder), config::shell_config(config.value()));
  if (!application) {
    std::fprintf(stderr, "error while building the application: %s\n",
                 application.error().message.c_str());
    std::exit(app::kFatalExitStatus);
  }
  std::exit(application.value()->run(app::on_run_event));
}

}  // namespace orvu
