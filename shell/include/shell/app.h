// The running application as the program and the services see it: windows by label, window
// creation, menus, the tray, global shortcuts, events to pages, the pages' handles, exit requests
// and main-thread dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/global_shortcut.h"
#include "shell/menu.h"
#include "shell/resources.h"
#include "shell/result.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace shell {

class App {
 public:
  virtual ~App() = default;

  // The web view window with this label, or null.
  virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> webview_windows() = 0;
  virtual Result<std::shared_ptr<Window>> create_webview_window(const WindowSettings& settings) = 0;

  // Installs the menu bar, replacing the current one.
  virtual Status set_app_menu(Menu menu) = 0;
  // Every menu event, from the menu bar or a tray menu, goes to every listener in the order added.
  virtual void add_menu_listener(MenuListener listener) = 0;

  virtual Result<std::shared_ptr<Tray>> create_tray(TraySettings settings) = 0;
  virtual std::shared_ptr<Tray> tray_by_id(std::string_view id) = 0;
  // Takes the tray item off the panel and forgets it; fails for an id no item has.
  virtual Status remove_tray(std::string_view id) = 0;

  // Starts the global shortcut service; its shortcuts are reported to `handler`.
  virtual Result<std::shared_ptr<GlobalShortcuts>> register_global_shortcuts(ShortcutHandler handler) = 0;

  // Sends a named event with a JSON payload to every web view. Fails on an invalid event name.
  virtual Status emit(std::string_view event, std::string_view json_payload) = 0;

  // The handles pages hold; each page's are released when the page goes away.
  virtual ResourceTable& resources() = 0;

  // Ends the event loop with this exit code once the exit request has been announced.
  virtual void request_exit(int exit_code) = 0;

  // Queues work for the main thread; work from one thread runs in the order it was posted.
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace shell
