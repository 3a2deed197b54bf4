// The notification server as the service reaches it: org.freedesktop.Notifications over GDBus,
// every call asynchronous and answered on the thread that made it (the main thread), the server's
// signals checked against the name's current owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::services {

struct NotifyRequest {
  std::string app_name;
  uint32_t replaces_id = 0;
  std::string icon;  // app_icon: a file:// address or an icon name
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string sound_name;
  bool suppress_sound = false;
};

// Why the server closed a notification, by the numbers the protocol gives.
enum class CloseReason : uint32_t { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };

struct NotificationBusEvents {
  std::function<void(uint32_t id, const std::string& action)> action_invoked;
  std::function<void(uint32_t id, CloseReason reason)> closed;
  // The name got a new owner or lost it: the ids of the earlier server mean nothing now.
  std::function<void()> server_changed;
};

class NotificationBus {
 public:
  // `address` is a D-Bus address, or empty for the session bus. Nothing is connected until the
  // first call needs it.
  NotificationBus(std::string address, NotificationBusEvents events);
  ~NotificationBus();
  NotificationBus(const NotificationBus&) = delete;
  NotificationBus& operator=(const NotificationBus&) = delete;

  // Whether a server owns the name now, or the bus would start one on the first call. False
  // without a bus.
  void server_available(std::function<void(bool)> done);
  // The server's capabilities, asked once per server.
  void capabilities(std::function<void(Result<std::vector<std::string>>)> done);
  // The server's id of the notification shown.
  void notify(const NotifyRequest& request, std::function<void(Result<uint32_t>)> done);
  void close(uint32_t id, std::function<void(Status)> done);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace shell::services
