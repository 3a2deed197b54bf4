// The opener service ("opener"): hands addresses within the program's scope to the system's
// default handler, shows files in the file manager, and takes over link clicks in every page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/service.h"

namespace shell::services {

struct OpenerSettings {
  // Whether an address may be opened; its error is the page's answer. The program supplies it.
  std::function<Status(std::string_view address)> allow_url;
  bool intercept_links = true;
  // Opens an address with the system's default handler; GIO's by default.
  std::function<Status(const std::string& address)> launch;
};

class OpenerService final : public Service {
 public:
  explicit OpenerService(OpenerSettings settings);

  std::string_view name() const override { return "opener"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  std::string page_script() const override;

 private:
  OpenerSettings settings_;
};

// The default handler of the address's scheme, through GIO.
Status launch_default_handler(const std::string& address);
// Shows the file selected in the file manager (org.freedesktop.FileManager1), or opens the
// folder that holds it when no file manager answers.
Status reveal_in_file_manager(const std::string& path);

}  // namespace shell::services
