// The shell's resources service ("resources"): a page releases one of its handles.
#pragma once

#include "shell/service.h"

namespace shell {

class ResourcesService final : public Service {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
};

}  // namespace shell
