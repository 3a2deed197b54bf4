/*
 * Assembles the shell builder and creates the configuration on a dedicated thread. make_builder
 * registers the services in a fixed order and keeps the updater's executable path for the restart
 * hook, which builds its arguments through relaunch_argv. create_config_on_thread hands a
 * ConfigJob to a pthread sized by kConfigThreadStack and joins it. An exception or an empty result
 * becomes an error.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

#include "app/lifecycle.h"
#include "app/setup.h"
#include "bridge/hooks.h"
#include "bridge/window_state_commands.h"
#include "config/identity.h"
#include "shell/dialogs.h"
#include "shell/services/notification.h"
#include "shell/services/opener.h"
#include "shell/services/process.h"
#include "updates/bundle.h"
#include "updates/updater_service.h"
#include "window_state/window_state.h"

namespace orvu::app {
namespace {

// Shared by the caller and the worker: the worker writes value or failure, and the caller reads
// them only after pthread_join, so no lock is needed.
struct ConfigJob {
  const std::function<config::Config()>* create;
  std::optional<config::Config> value;
  std::string failure;
};

// Thread entry for pthread_create. An exception escaping a thread's start routine would terminate
// the process, so every exception is caught and turned into failure text, leaving value empty.
void* create_config_job(void* job_pointer) {
  auto* job = static_cast<ConfigJob*>(job_pointer);
  try {
    job->value = (*job->create)();
  } catch (const std::exception& error) {
    job->failure = error.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

shell::Result<updates::UpdaterContext> make_updater_context(const config::Config& config) {
  return updates::make_updater_context(config, updates::running_executable());
}

std::vector<std::string> relaunch_argv(const std::filesystem::path& executable,
                                       const std::vector<std::string>& arguments) {
  // Drops argv[0], so {"/old/orvu", "--x"} gives {"--x"}. An empty list stays empty rather than
  // computing begin() + 1 past its end.
  const std::vector<std::string> own(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                     arguments.end());
  return updates::relaunch_command(executable, own).argv;
}

shell::Builder make_builder(updates::UpdaterContext updater) {
  shell::Builder builder;
  // Copied before updater is moved into the updater service below, because the restart lambda
  // still needs the path.
  const std::filesystem::path executable = updater.executable;
  builder.service(std::make_unique<shell::services::OpenerService>(shell::services::OpenerSettings{
      .allow_url = bridge::allow_open_url,
      .intercept_links = true,
  }));
  builder.service(std::make_unique<shell::services::NotificationService>());
  builder.service(std::make_unique<updates::UpdaterService>(std::move(updater)));
  // An installed update replaced the files at the executable's path: a restart starts those.
  builder.service(std::make_unique<shell::services::ProcessService>(
      [executable](const std::vector<std::string>& arguments) {
        // With no known executable the shell's own arguments pass through unchanged.
        return executable.empty() ? arguments : relaunch_argv(executable, arguments);
      }));
  builder.service(shell::make_dialog_service());
  builder.service(std::make_unique<bridge::WindowStateCommands>(
      std::make_unique<window_state::WindowStateService>(window_state::Settings{
          .flags = window_state::ALL,
          .denylist = {"mini"},
          .file_name = ".window-state.json",
          .identifier = config::application_identifier(),
      })));
  builder.invoke_handler(bridge::handle_own_command);
  builder.access_check(bridge::check_invocation);
  builder.setup(setup);
  builder.on_window_event(on_window_event);
  return builder;
}

shell::Result<config::Config> create_config_on_thread(const std::function<config::Config()>& create) {
  ConfigJob job{&create, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, create_config_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return shell::make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_setname_np(thread, "create-config");
  // Blocks until create returns, so job, which lives in this stack frame, outlives every use the
  // thread makes of it.
  pthread_join(thread, nullptr);
  if (!job.value) {
    return shell::make_error("creating the generated configuration failed: " + job.failure);
  }
  return std::move(*job.value);
}

}  // namespace orvu::app
