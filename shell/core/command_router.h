// Where a call from a page goes: the program's access check first, then the service its key
// names, or the program's command handler for a plain name; anything unanswered is not found.
#pragma once

#include <memory>
#include <span>

#include "shell/app.h"
#include "shell/builder.h"
#include "shell/invocation.h"
#include "shell/service.h"

namespace shell {

// `services`: the shell's own services and the registered ones, looked up by name. Runs on the
// main thread; the call is answered by the time it returns unless a service took it on.
void route_invocation(App& app, const Builder& builder, std::span<Service* const> services,
                      const std::shared_ptr<Invocation>& call);

}  // namespace shell
