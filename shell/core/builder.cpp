/*
 * Collects what a program registers before it runs. Services and window-event handlers are
 * appended in order, while the setup hook, access hook and command handler each keep only the last
 * one set. Every setter returns the builder so that calls can chain.
 */
#include "shell/builder.h"

namespace shell {

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::access_check(AccessHook hook) {
  access_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

std::vector<std::string_view> Builder::service_names() const {
  std::vector<std::string_view> names;
  names.reserve(services_.size());
  for (const auto& service : services_) names.push_back(service->name());
  return names;
}

}  // namespace shell
