// The window-state service as the bridge reaches it: the service itself, unchanged, plus its
// three commands ("filename", "restore_state", "save_window_state") run on worker threads.
#pragma once

#include <memory>

#include "shell/service.h"
#include "window_state/window_state.h"

namespace orvu::bridge {

class WindowStateCommands final : public shell::Service {
 public:
  explicit WindowStateCommands(std::unique_ptr<window_state::WindowStateService> service);

  std::string_view name() const override { return service_->name(); }
  shell::Status start(shell::App& app) override { return service_->start(app); }
  void window_created(shell::App& app, const std::shared_ptr<shell::Window>& window) override {
    service_->window_created(app, window);
  }
  void window_event(shell::App& app, const std::shared_ptr<shell::Window>& window,
                    shell::WindowEvent& event) override {
    service_->window_event(app, window, event);
  }
  void run_event(shell::App& app, const shell::RunEvent& event) override {
    service_->run_event(app, event);
  }
  bool handle_command(shell::App& app, const std::shared_ptr<shell::Invocation>& call) override;

 private:
  std::shared_ptr<window_state::WindowStateService> service_;
};

}  // namespace orvu::bridge
