// The shell's application service ("app"): the application's name, version, identifier and
// bundle type, the shell's own version, and listeners for application events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/builder.h"
#include "shell/service.h"

namespace shell {

inline constexpr const char* kShellVersion = "0.1.0";

class AppService final : public Service {
 public:
  explicit AppService(const AppConfig& config);

  std::string_view name() const override { return "app"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;

 private:
  std::string name_;
  std::string version_;
  std::string identifier_;
  std::mutex mutex_;
  // Listener id -> channel; nothing on this platform raises application events yet.
  std::map<uint64_t, std::shared_ptr<Channel>> listeners_;
  uint64_t next_id_ = 1;
};

}  // namespace shell
