// Running work on the main thread and waiting for its answer, for commands that arrive on worker
// threads. The caller must hold no lock that main-thread handlers take while it waits.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "shell/app.h"
#include "shell/result.h"

namespace orvu::window_state {

// `R` is shell::Status or a shell::Result. On the main thread the work runs at once; elsewhere it
// is posted and awaited. Work the loop drops unrun answers with an error instead of hanging.
template <class R>
R call_on_main_thread(shell::App& app, std::function<R()> work) {
  if (app.is_main_thread()) return work();
  auto answer = std::make_shared<std::promise<R>>();
  std::future<R> future = answer->get_future();
  app.run_on_main_thread(
      [answer = std::move(answer), work = std::move(work)] { answer->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return shell::make_error("the main thread stopped before answering");
  }
}

}  // namespace orvu::window_state
