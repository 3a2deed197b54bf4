/*
 * Lets pages subscribe to named events, and lets pages or the program send them. listen stores a
 * listener with a fresh id, the event name, the calling web view's label and a channel; unlisten
 * removes one. emit and emit_to go through emit, which checks name and payload, copies the
 * matching channels under the mutex and sends each a JSON message. listener_count reads the list
 * under the same mutex.
 */
#include "event_service.h"

#include "shell/call_json.h"
#include "shell/menu.h"

namespace shell {
namespace {

constexpr std::string_view kInvalidName =
    "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed";

// The target of emit_to: a web view label, or an object whose "label" names one.
Result<std::string> read_target(const nlohmann::json& body, std::string_view command) {
  // ArgKind::Any defers the type check to below, where both forms are accepted: "main" and
  // {"label":"main"} give the same target.
  auto target = required_arg(body, false, command, "target", ArgKind::Any);
  if (!target) return target.error();
  const nlohmann::json& value = target.value();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    const auto label = value.find("label");
    if (label != value.end() && label->is_string()) return label->get<std::string>();
  }
  return make_error(invalid_args(command, "target",
                                 "invalid type: " + describe_json_value(value) +
                                     ", expected a label or an object with a label"));
}

}  // namespace

bool EventService::handle_command(App& /*app*/, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  // Returning false leaves the call for the router to reject as not found.
  if (!split_command_key(call->command(), service, command)) return false;
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
    return false;

  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // A bytes call parses as null, so the readers below report the bytes payload by key.
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  auto event = required_arg(body.value(), bytes, command, "event", ArgKind::String);
  if (!event) {
    call->reject(event.error().message);
    return true;
  }
  const std::string name = event.value().get<std::string>();
  // The name is checked for all four commands, so even unlisten with a bad name fails.
  if (!is_valid_event_name(name)) {
    call->reject(std::string(kInvalidName));
    return true;
  }

  if (command == "listen") {
    auto found = required_channel(*call, body.value(), bytes, command, "handler");
    if (!found) {
      call->reject(found.error().message);
      return true;
    }
    std::shared_ptr<Channel> channel = std::move(found.value());
    uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      // Listeners of pages that have gone are dropped here rather than on every emit.
      std::erase_if(listeners_,
                    [](const Listener& listener) { return !listener.channel->is_open(); });
      // Ids increase with each listen under the lock, so two listeners never share one.
      id = next_id_++;
      listeners_.push_back({id, name, call->webview_label(), std::move(channel)});
    }
    // The page gets the id as a JSON number text, to pass back to unlisten as eventId.
    call->resolve(std::to_string(id));
    return true;
  }

  if (command == "unlisten") {
    auto id = required_arg(body.value(), bytes, command, "eventId", ArgKind::Unsigned);
    if (!id) {
      call->reject(id.error().message);
      return true;
    }
    const uint64_t wanted = id.value().get<uint64_t>();
    std::lock_guard lock(mutex_);
    // Only the page's own web view may remove a listener.
    std::erase_if(listeners_, [&](const Listener& listener) {
      return listener.id == wanted && listener.event == name &&
             listener.webview_label == call->webview_label();
    });
    call->resolve("null");
    return true;
  }

  std::optional<std::string> target;
  if (command == "emit_to") {
    auto label = read_target(body.value(), command);
    if (!label) {
      call->reject(label.error().message);
      return true;
    }
    target = label.value();
  }
  // With no payload key or a non-object body, null is sent; otherwise the payload is serialized
  // again.
  const auto payload = body.value().is_object() ? body.value().find("payload") : body.value().end();
  const std::string payload_text = payload == body.value().end() ? "null" : payload->dump();
  if (Status sent = emit(name, payload_text, target); !sent) {
    call->reject(sent.error().message);
    return true;
  }
  call->resolve("null");
  return true;
}

Status EventService::emit(std::string_view event, std::string_view json_payload,
                          const std::optional<std::string>& target) {
  // The program can call emit directly, so the name and payload are checked here as well.
  if (!is_valid_event_name(event)) return make_error(std::string(kInvalidName));
  if (!nlohmann::json::accept(json_payload)) return make_error("the event payload is not JSON");
  // Channels are copied under the lock and sent to after it is released, so no send runs with the
  // mutex held.
  std::vector<std::pair<uint64_t, std::shared_ptr<Channel>>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& listener : listeners_) {
      if (listener.event != event) continue;
      // Without a target, every listener of the event receives it; emit_to limits delivery to one
      // web view label.
      if (target && listener.webview_label != *target) continue;
      receivers.emplace_back(listener.id, listener.channel);
    }
  }
  // Each message reads {"event":name,"id":listener id,"payload":payload}; the payload text is
  // spliced in as given, since it was just checked to be JSON.
  const std::string head = "{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"id\":";
  for (auto& [id, channel] : receivers) {
    channel->send(head + std::to_string(id) + ",\"payload\":" + std::string(json_payload) + "}");
  }
  return {};
}

size_t EventService::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace shell
