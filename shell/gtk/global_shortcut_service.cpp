/*
 * Answers the "global-shortcut" service's register, unregister and is_registered calls by parsing
 * the call body, checking every shortcut text, and then acting on a ShortcutRegistry obtained
 * through RegistryAccess. Each registered combination carries a report callback that sends JSON
 * with the page's text, a numeric id and Pressed or Released to the page's handler channel.
 * Registering is all or nothing, and unregistering checks that the page holds every combination
 * before any is removed. Once a registry has been obtained it is kept, so that page_closed can
 * release everything a closing page still holds.
 */
#include "global_shortcut_service.h"

#include <string>
#include <vector>

#include "shell/call_json.h"
#include "shortcut_parser.h"

namespace shell::gtk {
namespace {

using nlohmann::json;

// The same number for every spelling of a combination.
uint32_t shortcut_id(const Shortcut& shortcut) {
  const Modifiers& m = shortcut.modifiers;
  // Shift, control, alt and super take bits 1, 2, 4 and 8; for example, control+shift with a key
  // value of 4 gives bits 3 and an id of (3 << 8) | 5 = 773.
  const uint32_t bits =
      (m.shift ? 1u : 0u) | (m.control ? 2u : 0u) | (m.alt ? 4u : 0u) | (m.super ? 8u : 0u);
  return (bits << 8) | (static_cast<uint32_t>(shortcut.key) + 1);
}

struct Parsed {
  std::string text;
  Shortcut shortcut;
};

Result<Shortcut> shortcut_from(std::string_view command, std::string_view key, const json& value) {
  // A value that is not a string becomes an invalid-args error that names the JSON type it had.
  if (!value.is_string()) {
    return make_error(invalid_args(
        command, key, "invalid type: " + describe_json_value(value) + ", expected a string"));
  }
  auto parsed = parse_shortcut(value.get<std::string>());
  if (!parsed) return make_error(invalid_args(command, key, parsed.error().message));
  return parsed.value();
}

// Every text of `shortcuts` read before anything is grabbed or released.
Result<std::vector<Parsed>> shortcuts_arg(std::string_view command, const json& body, bool bytes) {
  // The list must be a JSON array with at least one item; an empty list is refused here, before
  // the registry is fetched.
  auto list = required_arg(body, bytes, command, "shortcuts", ArgKind::Array);
  if (!list) return list.error();
  if (list.value().empty())
    return make_error(invalid_args(command, "shortcuts", "no shortcuts given"));
  std::vector<Parsed> parsed;
  // The first bad item ends the whole parse, so an invalid call never reaches the registry.
  for (const json& item : list.value()) {
    auto shortcut = shortcut_from(command, "shortcuts", item);
    if (!shortcut) return shortcut.error();
    // The text is kept as the page wrote it, because the report echoes this spelling back;
    // get<std::string> cannot throw here, since shortcut_from accepted only a string.
    parsed.push_back({item.get<std::string>(), shortcut.value()});
  }
  return parsed;
}

class GlobalShortcutService final : public Service {
 public:
  explicit GlobalShortcutService(RegistryAccess registry) : registry_(std::move(registry)) {}

  std::string_view name() const override { return "global-shortcut"; }

  // register_all and unregister_all are not offered: a page names what it takes and gives up.
  bool handle_command(App& /*app*/, const std::shared_ptr<Invocation>& call) override {
    std::string_view service;
    std::string_view command;
    // Returning false means this service did not take the call; every path that returns true has
    // already resolved or rejected it.
    if (!split_command_key(call->command(), service, command)) return false;
    if (command != "register" && command != "unregister" && command != "is_registered")
      return false;
    auto body = parse_call_body(*call);
    if (!body) {
      call->reject(body.error().message);
      return true;
    }
    // Tells the argument readers whether the body came as BytesBody.
    const bool bytes = std::holds_alternative<BytesBody>(call->body());
    // Register and unregister answer JSON null; is_registered answers a JSON boolean.
    Result<json> answer = command == "register" ? register_shortcuts(*call, body.value(), bytes)
                          : command == "unregister"
                              ? unregister_shortcuts(*call, body.value(), bytes)
                              : is_registered(body.value(), bytes);
    if (answer) {
      call->resolve(answer.value().dump());
    } else {
      call->reject(answer.error().message);
    }
    return true;
  }

  void page_closed(App& /*app*/, PageId page) override {
    // If no call ever obtained a registry, the pointer is null and this page has nothing to
    // release.
    if (registry_of_pages_) registry_of_pages_->remove_owner(page);
  }

 private:
  Result<std::shared_ptr<ShortcutRegistry>> registry() {
    // The accessor is asked on every call; only a successful result replaces the stored registry.
    auto registry = registry_();
    if (registry) registry_of_pages_ = registry.value();
    return registry;
  }

  Result<json> register_shortcuts(Invocation& call, const json& body, bool bytes) {
    auto shortcuts = shortcuts_arg("register", body, bytes);
    if (!shortcuts) return shortcuts.error();
    // The handler channel is resolved before the registry is fetched, so a missing channel fails
    // with nothing grabbed.
    auto found = required_channel(call, body, bytes, "register", "handler");
    if (!found) return found.error();
    std::shared_ptr<Channel> channel = std::move(found.value());
    auto registry = this->registry();
    if (!registry) return registry.error();

    // All or nothing: a refused combination gives back those this call took.
    std::vector<Shortcut> taken;
    for (const Parsed& parsed : shortcuts.value()) {
      // Each combination gets its own callback, which holds a shared reference to the channel and
      // that combination's text.
      ShortcutReport report = [channel, text = parsed.text](const Shortcut& shortcut,
                                                            ShortcutState state) {
        channel->send(json{{"shortcut", text},
                           {"id", shortcut_id(shortcut)},
                           {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}}
                          .dump());
      };
      if (Status added = registry.value()->add(parsed.shortcut, call.page_id(), std::move(report));
          !added) {
        // Only the combinations this call added are removed again; any the page held before the
        // call stay held.
        for (const Shortcut& shortcut : taken)
          (void)registry.value()->remove(shortcut, call.page_id());
        return added.error();
      }
      taken.push_back(parsed.shortcut);
    }
    return json(nullptr);
  }

  Result<json> unregister_shortcuts(Invocation& call, const json& body, bool bytes) {
    auto shortcuts = shortcuts_arg("unregister", body, bytes);
    if (!shortcuts) return shortcuts.error();
    auto registry = this->registry();
    if (!registry) return registry.error();
    // Nothing is given up unless this page holds every one of them.
    for (const Parsed& parsed : shortcuts.value()) {
      // The first pass only checks; a single combination that this page does not hold rejects the
      // whole call.
      if (!registry.value()->held_by(parsed.shortcut, call.page_id())) {
        return make_error("the global shortcut " + describe(parsed.shortcut) +
                          " is not registered by this page");
      }
    }
    for (const Parsed& parsed : shortcuts.value()) {
      // The check is repeated, so a combination listed twice is removed only once.
      if (registry.value()->held_by(parsed.shortcut, call.page_id())) {
        (void)registry.value()->remove(parsed.shortcut, call.page_id());
      }
    }
    return json(nullptr);
  }

  Result<json> is_registered(const json& body, bool bytes) {
    auto text = required_arg(body, bytes, "is_registered", "shortcut", ArgKind::Any);
    if (!text) return text.error();
    auto shortcut = shortcut_from("is_registered", "shortcut", text.value());
    if (!shortcut) return shortcut.error();
    auto registry = this->registry();
    if (!registry) return registry.error();
    // The query takes no page, so the answer does not depend on which page holds the combination.
    return json(registry.value()->is_registered(shortcut.value()));
  }

  RegistryAccess registry_;
  // Kept once a page has used it, so that a closed page's shortcuts can be released.
  std::shared_ptr<ShortcutRegistry> registry_of_pages_;
};

}  // namespace

std::unique_ptr<Service> make_global_shortcut_service(RegistryAccess registry) {
  return std::make_unique<GlobalShortcutService>(std::move(registry));
}

}  // namespace shell::gtk
