/*
 * Lets any thread queue work under a mutex; a GLib idle source on the main thread runs the queued
 * work in order. The scheduled_ flag keeps at most one idle source pending, and close() stops
 * further posting.
 */
#include "main_thread.h"

#include <glib.h>

namespace shell::gtk {

MainThreadQueue::MainThreadQueue() : main_thread_(std::this_thread::get_id()) {}

bool MainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  pending_.push_back(std::move(work));
  if (!scheduled_) {
    // A new idle source is added only when none is already pending.
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }
  return true;
}

int MainThreadQueue::drain(void* self_pointer) {
  auto* self = static_cast<MainThreadQueue*>(self_pointer);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(self->mutex_);
      if (self->pending_.empty()) {
        self->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(self->pending_.front());
      self->pending_.pop_front();
    }
    // The work runs outside the lock, so it can post more work; the loop then runs that work in
    // the same pass.
    work();
  }
}

void MainThreadQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(pending_);
  }
  // Destroying the queued tasks breaks their promises, which answers every waiter.
}

}  // namespace shell::gtk
