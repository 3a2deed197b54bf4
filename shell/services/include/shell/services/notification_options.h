// What pages send the notification service, decoded into typed values with the error texts pages
// get: a notification's options, action types with their buttons, and lists of notification ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell::services {

// A page keeps at most this many action types; re-registering an id replaces it.
inline constexpr size_t kMaxActionTypes = 1000;
// A button list longer than this is refused: no server shows that many.
inline constexpr size_t kMaxActionsPerType = 32;

struct NotificationAction {
  std::string id;
  std::string title;
};

struct ActionType {
  std::string id;
  std::vector<NotificationAction> actions;
};

struct NotificationOptions {
  std::optional<int32_t> id;  // the page's number; chosen by the service when absent
  std::string title;
  std::string body;
  std::string icon;  // as the page gave it: an absolute path, a file:// address or an icon name
  std::optional<std::string> action_type_id;
  std::optional<std::string> sound;  // a freedesktop sound name
  bool silent = false;
};

// One notification's options object, as sent by notify, show and each entry of batch.
Result<NotificationOptions> read_notification(const nlohmann::json& options,
                                              std::string_view command);
// The "options" object of notify and show.
Result<NotificationOptions> read_notify_call(const nlohmann::json& body, bool bytes,
                                             std::string_view command);
// The "notifications" list of batch.
Result<std::vector<NotificationOptions>> read_batch_call(const nlohmann::json& body, bool bytes,
                                                         std::string_view command);
// The "types" list of register_action_types.
Result<std::vector<ActionType>> read_action_types(const nlohmann::json& body, bool bytes,
                                                  std::string_view command);
// The "notifications" list of cancel and remove_active: numbers, or objects with an "id".
Result<std::vector<int32_t>> read_notification_ids(const nlohmann::json& body, bool bytes,
                                                   std::string_view command);

// The app_icon the server is given: a file:// address for an absolute path, the name itself for
// an icon name; anything else (a relative path, another scheme) is refused.
Result<std::string> icon_for_server(const std::string& icon);

}  // namespace shell::services
