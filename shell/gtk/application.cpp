#include "shell/builder.h"

namespace shell {

Result<std::unique_ptr<Application>> build_application(Builder, AppConfig) {
  return make_error("not built yet");
}

}  // namespace shell
