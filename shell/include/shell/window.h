// Web view windows: the settings they are created from and the operations and queries on them.
// Every operation may be called from any thread; the backend carries it out on the main thread,
// in the order requested, and answers with its result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.h"
#include "shell/result.h"

namespace shell {

struct WindowSettings {
  std::string label;
  std::string url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool transparent = false;
  // Title bar drawn over the page instead of above it, where the platform can.
  bool overlay_title_bar = false;
  std::optional<Color> background_color;
  std::optional<Color> webview_background_color;
  // Label of a window whose web view this one is related to, so both share one web process.
  std::optional<std::string> related_to;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status center() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  virtual Status set_decorations(bool decorated) = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;

  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;

  // Runs a script in the page the window's web view shows now.
  virtual Status eval(const std::string& script) = 0;
};

}  // namespace shell
