#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "window_state/test_support.h"
#include "window_state/window_state.h"

namespace orvu::window_state {
namespace {

using shell::WindowEvent;

// Commands run on worker threads while the main thread keeps handling moves, which take the
// cache lock. Window calls from the worker are answered on the main thread, as the real backend
// does. A command that waited for the main thread while holding the cache or the restoring lock
// would hang both threads; the test then fails after a generous bound instead of hanging.
TEST(WindowStateThreads, WorkerCommandsDoNotDeadlockWithMainThreadMoves) {
  testing::TemporaryFolder folder;
  testing::ConfigHome config_home(folder.path());

  struct Outcome {
    std::vector<std::string> errors;
    size_t moves = 0;
  };
  auto outcome = std::make_shared<std::promise<Outcome>>();
  auto finished = outcome->get_future();

  // This thread plays the main thread: it creates the app, so it is the app's main thread.
  std::thread main_thread([outcome] {
    testing::WindowsApp app;
    auto window =
        std::make_shared<testing::MainThreadWindow>(app, testing::window_settings("main", false));
    app.own.push_back(window);
    WindowStateService service(testing::service_settings());
    (void)service.start(app);
    service.window_created(app, window);

    Outcome result;
    std::atomic<bool> worker_done = false;
    std::thread worker([&] {
      for (int round = 0; round < 25; ++round) {
        if (auto saved = service.save_window_state(app, ALL); !saved) {
          result.errors.push_back(saved.error().message);
        }
        if (auto restored = service.restore_state(app, "main", ALL); !restored) {
          result.errors.push_back(restored.error().message);
        }
      }
      worker_done = true;
    });
    for (int32_t x = 0; !worker_done; ++x) {
      app.run_posted();
      WindowEvent moved = testing::moved(x % 1000, 40);
      service.window_event(app, window, moved);
      ++result.moves;
      std::this_thread::yield();
    }
    worker.join();
    outcome->set_value(std::move(result));
  });

  if (finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "worker commands and main-thread moves deadlocked";
    main_thread.detach();  // both threads are stuck for good; leave them to the process exit
    return;
  }
  main_thread.join();
  const Outcome result = finished.get();
  EXPECT_THAT(result.errors, ::testing::IsEmpty());
  EXPECT_GT(result.moves, 0u);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / testing::kIdentifier / ".window-state.json"));
}

// A command from a worker whose posted work the main loop drops (it ended) gets an error
// instead of waiting forever.
TEST(WindowStateThreads, WorkDroppedByTheMainLoopEndsTheCommandWithAnError) {
  class DroppingApp : public testing::WindowsApp {
   public:
    void run_on_main_thread(std::function<void()> work) override { (void)work; }
  };
  testing::TemporaryFolder folder;
  testing::ConfigHome config_home(folder.path());
  DroppingApp app;
  app.add_window(testing::window_settings("main"));
  WindowStateService service(testing::service_settings());
  shell::Status restored, saved;
  std::thread worker([&] {
    restored = service.restore_state(app, "main", ALL);
    saved = service.save_window_state(app, ALL);
  });
  worker.join();
  EXPECT_FALSE(restored.ok());
  EXPECT_FALSE(saved.ok());
}

}  // namespace
}  // namespace orvu::window_state
