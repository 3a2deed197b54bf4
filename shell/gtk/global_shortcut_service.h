// The global shortcut service for pages ("global-shortcut"): a page registers combinations with a
// channel that hears each press and release, and gives them up by unregistering or going away.
#pragma once

#include <functional>
#include <memory>

#include "shell/service.h"
#include "shortcut_registry.h"

namespace shell::gtk {

// `registry` hands out the application's one grab service, created by whoever needs it first.
using RegistryAccess = std::function<Result<std::shared_ptr<ShortcutRegistry>>()>;

std::unique_ptr<Service> make_global_shortcut_service(RegistryAccess registry);

}  // namespace shell::gtk
