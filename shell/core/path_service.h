// The shell's path service ("path"): the folders pages may name (the application's own ones, the
// user's, temp, runtime, resources) and lexical path operations on the page's texts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base_directory.h"
#include "shell/service.h"

namespace shell {

class PathService final : public Service {
 public:
  // `cwd` gives the current folder for resolve, or nothing when it is gone.
  PathService(base_directory::Context context, std::function<std::optional<std::string>()> cwd);

  std::string_view name() const override { return "path"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;

 private:
  base_directory::Context context_;
  std::function<std::optional<std::string>()> cwd_;
};

// This process's environment and current folder, for the running application.
std::unique_ptr<PathService> make_path_service(std::string identifier,
                                               std::filesystem::path resource_dir);

}  // namespace shell
