// The process service ("process"): ends the application with a code, or restarts it with the
// same arguments once the exit has run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/service.h"

namespace shell::services {

// What a restart runs, from this process's arguments (argv[0] first): the argv of the new
// process, its argv[0] being the file to run. The program points it at an installed update.
using RelaunchHook =
    std::function<std::vector<std::string>(const std::vector<std::string>& arguments)>;

class ProcessService final : public Service {
 public:
  // Without a hook a restart runs this process's own executable again.
  explicit ProcessService(RelaunchHook relaunch = {}) : relaunch_(std::move(relaunch)) {}

  std::string_view name() const override { return "process"; }
  Status start(App& app) override;
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  void run_event(App& app, const RunEvent& event) override;

 private:
  std::vector<std::string> arguments_;  // as this process was started, read at start
  bool restart_ = false;
  RelaunchHook relaunch_;
};

// The arguments of this process from /proc/self/cmdline; empty when unreadable.
std::vector<std::string> own_arguments();

}  // namespace shell::services
