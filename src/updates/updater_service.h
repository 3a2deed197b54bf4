// The "updater" shell service: the four updater commands on worker threads, the found updates and
// downloaded packages kept under handles, and download progress sent on the call's channel.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/service.h"
#include "updates/updater.h"

namespace orvu::updates {

// Runs one command's work off the main thread; the default starts a detached thread per call.
using TaskRunner = std::function<void(std::function<void()>)>;

inline constexpr size_t kKeptUpdates = 16;
inline constexpr size_t kKeptPackages = 4;  // each one a package file on disk

class UpdaterService final : public shell::Service {
 public:
  explicit UpdaterService(UpdaterContext context, TaskRunner run_task = {});

  std::string_view name() const override { return "updater"; }
  bool handle_command(shell::App& app, const std::shared_ptr<shell::Invocation>& call) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  TaskRunner run_task_;
};

// "resource id <rid> is invalid": a handle the service does not hold (never given, or dropped).
std::string invalid_handle(uint64_t handle);

}  // namespace orvu::updates
