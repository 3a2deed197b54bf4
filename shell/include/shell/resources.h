// Handles that pages hold on native objects they made through calls (images, menus, menu items,
// tray items): numbered application-wide, owned by the page that made them, released when that
// page closes them or goes away. A page cannot reach another page's handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.h"
#include "shell/result.h"

namespace shell {

// Handle numbers stay below 2^53 so a page's script holds them exactly.
using ResourceId = uint64_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // "image", "menu", "menu item", "tray icon", ... for messages.
  virtual std::string_view kind() const = 0;
};

// More than this many live handles in one page is refused, so a runaway page cannot grow the
// table without bound.
inline constexpr size_t kMaxResourcesPerPage = 100000;

class ResourceTable {
 public:
  Result<ResourceId> add(PageId page, std::shared_ptr<Resource> resource);
  // The page's resource of that number, or "resource id <n> is not valid" (also for a number that
  // belongs to another page or was closed).
  Result<std::shared_ptr<Resource>> find(PageId page, ResourceId rid) const;
  // As find, of type T, else "resource id <n> is a <kind>, not a <T's kind>" (a/an as fits).
  template <class T>
  Result<std::shared_ptr<T>> get(PageId page, ResourceId rid) const {
    auto found = find(page, rid);
    if (!found) return found.error();
    auto typed = std::dynamic_pointer_cast<T>(found.value());
    if (!typed) return wrong_kind(rid, found.value()->kind(), T::kKind);
    return typed;
  }
  // Releases the handle; the same error as find when it is not the page's.
  Status close(PageId page, ResourceId rid);
  // Releases every handle of the page.
  void close_page(PageId page);
  size_t count(PageId page) const;

 private:
  static Error wrong_kind(ResourceId rid, std::string_view kind, std::string_view expected);

  struct Entry {
    PageId page;
    std::shared_ptr<Resource> resource;
  };
  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::map<ResourceId, Entry> entries_;
  std::map<PageId, size_t> per_page_;
};

std::string invalid_resource(ResourceId rid);

}  // namespace shell
