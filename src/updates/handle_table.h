// Values the page refers to by number (a found update, a downloaded package), shared with the
// work that uses them. The table holds a bounded number: the oldest goes first, since a page may
// never release what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace orvu::updates {

template <class T>
class HandleTable {
 public:
  explicit HandleTable(size_t capacity) : capacity_(capacity) {}

  uint64_t insert(std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    const uint64_t handle = next_++;
    values_.emplace(handle, std::move(value));
    // Handles grow, so the first entry is the oldest; work still using it keeps its own share.
    while (values_.size() > capacity_) values_.erase(values_.begin());
    return handle;
  }

  std::shared_ptr<const T> find(uint64_t handle) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(handle);
    return it == values_.end() ? nullptr : it->second;
  }

  bool erase(uint64_t handle) {
    std::lock_guard lock(mutex_);
    return values_.erase(handle) > 0;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  size_t capacity_;
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, std::shared_ptr<const T>> values_;
};

}  // namespace orvu::updates
