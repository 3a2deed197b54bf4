// The shell's event service ("event"): pages listen through channels, and events from pages or
// from the program reach every listener, or those of one web view when sent to a label.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.h"
#include "shell/service.h"

namespace shell {

class EventService final : public Service {
 public:
  std::string_view name() const override { return "event"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;

  // Sends the event to every listener, or only to listeners in the web view `target`. The name
  // must pass is_valid_event_name and the payload be JSON text. Thread-safe.
  Status emit(std::string_view event, std::string_view json_payload,
              const std::optional<std::string>& target = std::nullopt);

  size_t listener_count() const;

 private:
  struct Listener {
    uint64_t id;
    std::string event;
    std::string webview_label;
    std::shared_ptr<Channel> channel;
  };

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  uint64_t next_id_ = 1;
};

}  // namespace shell
