// The notification service ("notification"): shows the page's notifications through the desktop's
// notification server, with buttons from registered action types, reports clicks and closes to
// the page's listeners, and answers the permission queries from whether a server is there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/service.h"

namespace shell::services {

struct NotificationSettings {
  // The bus the server is on: a D-Bus address, or empty for the session bus.
  std::string bus_address;
  // The sender's name the server shows; the application's name when empty.
  std::string app_name;
};

class NotificationService final : public Service {
 public:
  explicit NotificationService(NotificationSettings settings = {});
  ~NotificationService() override;

  std::string_view name() const override { return "notification"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  void page_closed(App& app, PageId page) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace shell::services
