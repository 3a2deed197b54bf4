/*
 * Keeps a table from handle ids to resources, each owned by one page, and a per-page count that
 * caps how many resources a page holds at once. All table work happens under mutex_. Closing moves
 * resources out of the table so they are released after the lock is let go.
 */
#include "shell/resources.h"

namespace shell {

std::string invalid_resource(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is not valid";
}

namespace {

// Chooses "a" or "an" from the first character alone, counting only lowercase vowels: "menu" gives
// "a menu", "icon" gives "an icon".
std::string with_article(std::string_view noun) {
  const bool vowel = !noun.empty() && std::string_view("aeiou").find(noun.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

}  // namespace

// For example: "resource id 5 is a menu, not an icon".
Error ResourceTable::wrong_kind(ResourceId rid, std::string_view kind, std::string_view expected) {
  return make_error("resource id " + std::to_string(rid) + " is " + with_article(kind) + ", not " +
                    with_article(expected));
}

Result<ResourceId> ResourceTable::add(PageId page, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // operator[] starts a page's count at zero when the page adds its first resource.
  size_t& count = per_page_[page];
  if (count >= kMaxResourcesPerPage) {
    return make_error("too many resources: a page may hold " +
                      std::to_string(kMaxResourcesPerPage) + " at once");
  }
  ++count;
  // Ids come from a counter that only grows, so a closed id is never handed out again by this
  // table.
  const ResourceId rid = next_++;
  entries_.emplace(rid, Entry{page, std::move(resource)});
  return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(PageId page, ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(rid);
  // An id that belongs to another page gets the same message as one that does not exist.
  if (found == entries_.end() || found->second.page != page) return make_error(invalid_resource(rid));
  return found->second.resource;
}

Status ResourceTable::close(PageId page, ResourceId rid) {
  std::shared_ptr<Resource> released;  // dropped after the lock: a release may call back in
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(rid);
    if (found == entries_.end() || found->second.page != page) return make_error(invalid_resource(rid));
    released = std::move(found->second.resource);
    entries_.erase(found);
    // The count entry is removed at zero, so count() reports 0 for the page from the missing
    // entry.
    if (--per_page_[page] == 0) per_page_.erase(page);
  }
  return {};
}

void ResourceTable::close_page(PageId page) {
  std::vector<std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.page == page) {
        released.push_back(std::move(it->second.resource));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    // With all of the page's entries gone, its count entry is dropped.
    per_page_.erase(page);
  }
  // Released newest first, so what a later handle holds goes before what it was built from.
  while (!released.empty()) released.pop_back();
}

size_t ResourceTable::count(PageId page) const {
  std::lock_guard lock(mutex_);
  auto found = per_page_.find(page);
  return found == per_page_.end() ? 0 : found->second;
}

}  // namespace shell
