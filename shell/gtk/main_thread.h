// Work handed to the main thread from any thread, carried out in the order it was posted.
// Waiting callers get an error instead of hanging once the event loop has ended.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "shell/result.h"

namespace shell::gtk {

class MainThreadQueue {
 public:
  MainThreadQueue();

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Queues work; returns false when the loop has ended and the work will never run.
  bool post(std::function<void()> work);

  // Runs `work` on the main thread and hands its result back; direct call on the main thread.
  template <class T>
  Result<T> call(std::function<Result<T>()> work) {
    if (is_main_thread()) return work();
    auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(work));
    auto answer = task->get_future();
    if (!post([task] { (*task)(); })) return make_error("the application has exited");
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return make_error("the application has exited");
    }
  }

  // Ends the queue: pending work is dropped and its waiters answered with an error.
  void close();

 private:
  static int drain(void* self);

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace shell::gtk
