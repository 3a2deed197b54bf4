// The process service ("process"): ends the application with a code, or restarts it with the
// same arguments once the exit has run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/service.h"

namespace shell::services {

class ProcessService final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  Status start(App& app) override;
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  void run_event(App& app, const RunEvent& event) override;

 private:
  std::vector<std::string> arguments_;  // as this process was started, read at start
  bool restart_ = false;
};

// The arguments of this process from /proc/self/cmdline; empty when unreadable.
std::vector<std::string> own_arguments();

}  // namespace shell::services
