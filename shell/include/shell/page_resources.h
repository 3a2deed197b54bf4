// Handle kinds that one service makes and others use: images (icons of menu items and tray items)
// and menus (shown by tray items, windows and pop-ups).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/geometry.h"
#include "shell/menu.h"
#include "shell/resources.h"

namespace shell {

class ImageResource final : public Resource {
 public:
  static constexpr std::string_view kKind = "image";
  explicit ImageResource(Icon image) : icon(std::move(image)) {}
  std::string_view kind() const override { return kKind; }

  const Icon icon;  // RGBA, never changed once made
};

// A menu a page builds and edits through its handle. Whoever shows it takes a snapshot and
// watches for changes, showing each new snapshot whole. Item ids in a snapshot are the ids the
// menu service gave the items: the menu service alone maps a chosen id back to the page's item.
class MenuResource : public Resource {
 public:
  static constexpr std::string_view kKind = "menu";
  std::string_view kind() const override { return kKind; }

  virtual Menu snapshot() const = 0;
  // `changed` runs on the main thread after every change with the new snapshot, until the
  // returned token is dropped.
  virtual std::shared_ptr<void> watch(std::function<void(const Menu&)> changed) = 0;
};

}  // namespace shell
