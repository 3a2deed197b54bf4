// One grab service for every holder of global shortcuts: the program and the pages. A shortcut
// belongs to one holder at a time; presses and releases go to that holder alone.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/global_shortcut.h"
#include "shell/invocation.h"
#include "shell/result.h"

namespace shell {

// The program holds its shortcuts as owner 0; a page holds its own under its PageId.
using ShortcutOwner = PageId;
inline constexpr ShortcutOwner kProgramOwner = 0;

using ShortcutReport = std::function<void(const Shortcut&, ShortcutState)>;

// Takes combinations system-wide for this process.
class ShortcutGrabber {
 public:
  virtual ~ShortcutGrabber() = default;
  // Fails with a clear text when the system refuses, e.g. another program holds the combination.
  virtual Status grab(const Shortcut& shortcut) = 0;
  virtual void ungrab(const Shortcut& shortcut) = 0;
};

// Used on the main thread only, like the grabs themselves.
class ShortcutRegistry {
 public:
  explicit ShortcutRegistry(std::unique_ptr<ShortcutGrabber> grabber);
  ~ShortcutRegistry();
  ShortcutRegistry(const ShortcutRegistry&) = delete;
  ShortcutRegistry& operator=(const ShortcutRegistry&) = delete;

  // Grabs the combination for `owner`. Fails, naming it, when any holder already has it.
  Status add(const Shortcut& shortcut, ShortcutOwner owner, ShortcutReport report);
  // Fails when `owner` does not hold the combination; another holder's stays untouched.
  Status remove(const Shortcut& shortcut, ShortcutOwner owner);
  // Releases everything `owner` holds.
  void remove_owner(ShortcutOwner owner);

  bool held_by(const Shortcut& shortcut, ShortcutOwner owner) const;
  bool is_registered(const Shortcut& shortcut) const;

  // From the grabber: hands the event to the holder; false when nobody holds the combination.
  bool report(const Shortcut& shortcut, ShortcutState state) const;

 private:
  struct Entry {
    Shortcut shortcut;
    ShortcutOwner owner;
    ShortcutReport report;
  };
  const Entry* find(const Shortcut& shortcut) const;

  std::unique_ptr<ShortcutGrabber> grabber_;
  std::vector<Entry> entries_;
};

// The program's face of the registry: what App::register_global_shortcuts hands out.
std::shared_ptr<GlobalShortcuts> program_shortcuts(std::shared_ptr<ShortcutRegistry> registry,
                                                   ShortcutReport report);

}  // namespace shell
