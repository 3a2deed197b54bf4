/*
 * Keeps one list of grabbed combinations, each with its holder (the program as owner 0, or a page
 * by its id) and the callback that hears its events. add checks the list before asking the
 * grabber, so a combination is grabbed at most once and is recorded only after the grab succeeds.
 * remove and remove_owner release the grab before dropping the entry, and the destructor releases
 * whatever is left. report looks the combination up and passes the event to its holder's callback.
 * ProgramShortcuts is the program's view of the shared registry, always acting as kProgramOwner
 * with the callback it was built with.
 */
#include "shortcut_registry.h"

#include <algorithm>

namespace shell {
namespace {

// Prefix of every error text below, so each message names the combination through describe.
std::string named(const Shortcut& shortcut) { return "the global shortcut " + describe(shortcut); }

class ProgramShortcuts final : public GlobalShortcuts {
 public:
  // Shares ownership of the registry, so the registry stays alive as long as this handle does,
  // even if the application drops its own pointer.
  ProgramShortcuts(std::shared_ptr<ShortcutRegistry> registry, ShortcutReport report)
      : registry_(std::move(registry)), report_(std::move(report)) {}

  Status register_shortcut(const Shortcut& shortcut) override {
    return registry_->add(shortcut, kProgramOwner, report_);
  }
  Status unregister_shortcut(const Shortcut& shortcut) override {
    return registry_->remove(shortcut, kProgramOwner);
  }
  bool is_registered(const Shortcut& shortcut) const override {
    return registry_->held_by(shortcut, kProgramOwner);
  }

 private:
  std::shared_ptr<ShortcutRegistry> registry_;
  ShortcutReport report_;
};

}  // namespace

ShortcutRegistry::ShortcutRegistry(std::unique_ptr<ShortcutGrabber> grabber)
    : grabber_(std::move(grabber)) {}

ShortcutRegistry::~ShortcutRegistry() {
  for (const Entry& entry : entries_) grabber_->ungrab(entry.shortcut);
}

// A linear search by equality. At most one entry can match, because add refuses a combination that
// is already present.
const ShortcutRegistry::Entry* ShortcutRegistry::find(const Shortcut& shortcut) const {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& entry) { return entry.shortcut == shortcut; });
  return found == entries_.end() ? nullptr : &*found;
}

// When the combination is held, one of four messages is picked. A second request by the same
// holder is worded for the program or for a page. A page asking for the program's combination gets
// the "application" message. A combination held by a page is worded by whether the program or
// another page asked.
Status ShortcutRegistry::add(const Shortcut& shortcut, ShortcutOwner owner, ShortcutReport report) {
  if (const Entry* holder = find(shortcut)) {
    if (holder->owner == owner) {
      return make_error(named(shortcut) + (owner == kProgramOwner
                                               ? " is already registered"
                                               : " is already registered by this page"));
    }
    if (holder->owner == kProgramOwner) {
      return make_error(named(shortcut) + " is already registered by the application");
    }
    return make_error(named(shortcut) + (owner == kProgramOwner
                                             ? " is already registered by a page"
                                             : " is already registered by another page"));
  }
  // The entry is pushed only after the grab succeeds, so a refused grab leaves the list unchanged
  // and the grabber's own error is returned.
  if (Status grabbed = grabber_->grab(shortcut); !grabbed) return grabbed;
  entries_.push_back({shortcut, owner, std::move(report)});
  return {};
}

Status ShortcutRegistry::remove(const Shortcut& shortcut, ShortcutOwner owner) {
  if (!held_by(shortcut, owner)) {
    return make_error(named(shortcut) + (owner == kProgramOwner
                                             ? " is not registered"
                                             : " is not registered by this page"));
  }
  // The grab is released before the erase. The erase matches by combination alone, and after the
  // held_by check that can only be this owner's single entry.
  grabber_->ungrab(shortcut);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.shortcut == shortcut; });
  return {};
}

void ShortcutRegistry::remove_owner(ShortcutOwner owner) {
  // Each of the owner's entries is ungrabbed inside the predicate as it is erased; entries of
  // other owners return false and stay.
  std::erase_if(entries_, [&](const Entry& entry) {
    if (entry.owner != owner) return false;
    grabber_->ungrab(entry.shortcut);
    return true;
  });
}

bool ShortcutRegistry::held_by(const Shortcut& shortcut, ShortcutOwner owner) const {
  const Entry* holder = find(shortcut);
  return holder && holder->owner == owner;
}

bool ShortcutRegistry::is_registered(const Shortcut& shortcut) const {
  return find(shortcut) != nullptr;
}

bool ShortcutRegistry::report(const Shortcut& shortcut, ShortcutState state) const {
  const Entry* holder = find(shortcut);
  // Returns false without calling anything when the combination has no entry or its entry has an
  // empty callback.
  if (!holder || !holder->report) return false;
  // A copy: the holder may give the shortcut up while it handles the event.
  const ShortcutReport report = holder->report;
  report(shortcut, state);
  return true;
}

std::shared_ptr<GlobalShortcuts> program_shortcuts(std::shared_ptr<ShortcutRegistry> registry,
                                                   ShortcutReport report) {
  return std::make_shared<ProgramShortcuts>(std::move(registry), std::move(report));
}

}  // namespace shell
