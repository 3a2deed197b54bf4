// The Linux application: a GtkApplication that is unique on the session bus, one shared web
// context, the configured windows, and the run events handed to services and the program.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "app_service.h"
#include "bridge_transport.h"
#include "command_router.h"
#include "event_service.h"
#include "image_service.h"
#include "resources_service.h"
#include "tray_service.h"
#include "global_shortcut_service.h"
#include "gobject_ptr.h"
#include "main_thread.h"
#include "path_service.h"
#include "shell/builder.h"
#include "menu_bar.h"
#include "menu_service.h"
#include "page_menu_display.h"
#include "status_notifier.h"
#include "webview_window.h"
#include "window_service.h"
#include "x11_shortcuts.h"

namespace shell::gtk {
namespace {

std::string user_folder(const char* base, const std::string& identifier) {
  // g_build_filename joins the parts with the platform separator into a newly allocated string,
  // which GCharPtr frees after it is copied into the returned std::string.
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

// The program's bundled files lie beside its executable.
std::filesystem::path executable_folder() {
  std::error_code error;
  // The overload taking an error_code does not throw; when /proc/self/exe cannot be read, the
  // empty path is returned.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

// Serves both as the App that services and pages call into and as the Application the program
// runs. GTK work happens on the main thread; callers elsewhere go through main_thread_.
class GtkShellApplication final : public App, public Application {
 public:
  // Members are initialised in declaration order. config_ is declared before app_service_ and
  // path_service_, which read it. The shortcut service gets a callback, so the registry is made
  // only when it is first asked for.
  GtkShellApplication(Builder builder, AppConfig config)
      : builder_(std::move(builder)),
        config_(std::move(config)),
        app_service_(config_),
        path_service_(make_path_service(config_.identifier, executable_folder())),
        window_service_(make_window_service()),
        webview_service_(make_webview_service()),
        global_shortcut_service_(make_global_shortcut_service([this] { return shortcut_registry(); })) {}

  // build_application calls this before run is possible. It opens the display, creates the
  // GtkApplication, builds the route list and starts the builder's services, returning the first
  // failure.
  Status start() {
    g_set_prgname("orvu");
    g_set_application_name(config_.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    gtk_app_ = adopt(gtk_application_new(config_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // A null GtkApplication is reported as an invalid identifier.
    if (!gtk_app_) return make_error("invalid application identifier `" + config_.identifier + "`");
    // Registers with the session manager, which is what lets query-end arrive when the session
    // ends.
    g_object_set(gtk_app_.get(), "register-session", TRUE, nullptr);
    g_signal_connect(gtk_app_.get(), "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(gtk_app_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
    g_signal_connect(gtk_app_.get(), "query-end", G_CALLBACK(on_query_end), this);

    if (!config_.default_window_icon.rgba.empty()) {
      const Icon& icon = config_.default_window_icon;
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      // The pixels are RGBA, 8 bits per channel, with rows of width*4 bytes; a 32x32 icon, for
      // example, needs 4096 bytes. The pixbuf takes its own reference on the bytes, so ours is
      // released just after.
      icon_ = adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                              static_cast<int>(icon.width), static_cast<int>(icon.height),
                                              static_cast<int>(icon.width * 4)));
      g_bytes_unref(bytes);
    }

    // The shell's own services answer their keys first; then the registered ones, by name.
    routed_services_ = {&app_service_, &events_, &resources_service_, &image_service_,
                        &tray_service_, window_service_.get(), webview_service_.get(),
                        path_service_.get(), global_shortcut_service_.get()};
    // The menu service is routed after the built-in ones and before the builder's services.
    routed_services_.push_back(&menu_service_);
    std::vector<std::string> page_scripts;
    for (auto& service : builder_.services()) {
      routed_services_.push_back(service.get());
      if (std::string script = service->page_script(); !script.empty()) page_scripts.push_back(std::move(script));
    }
    // Page invocations go to route_invocation with this list. When a page goes away, every routed
    // service hears page_closed before the page's resources are closed.
    transport_ = std::make_unique<BridgeTransport>(
        main_thread_,
        [this](const std::shared_ptr<Invocation>& call) { route_invocation(*this, builder_, routed_services_, call); },
        [this](PageId page) {
          for (Service* service : routed_services_) service->page_closed(*this, page);
          resource_table_.close_page(page);
        },
        std::move(page_scripts));

    // The builder's services start only after the transport exists. The first one that fails stops
    // startup with its name in the message.
    for (auto& service : builder_.services()) {
      if (Status started = service->start(*this); !started) {
        return make_error("the " + std::string(service->name()) + " service failed to start: " +
                          started.error().message);
      }
    }
    return {};
  }

  int run(RunEventHandler handler) override {
    run_handler_ = std::move(handler);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      // Each signal becomes an exit request on the main loop. on_signal keeps its source, so a
      // later signal arrives too, and request_exit ignores repeats.
      g_unix_signal_add(signal_number, &GtkShellApplication::on_signal, this);
    }
    const int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
    main_thread_.close();
    // An exit code given to request_exit wins over the status GApplication returns.
    return exit_requested_ ? exit_code_ : status;
  }

  std::shared_ptr<Window> get_webview_window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    // Labels are unique because create_window refuses a label that is taken, so the first match is
    // the only one.
    for (const auto& window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }

  std::vector<std::shared_ptr<Window>> webview_windows() override {
    std::lock_guard lock(windows_mutex_);
    return {windows_.begin(), windows_.end()};
  }

  Result<std::shared_ptr<Window>> create_webview_window(const WindowSettings& settings) override {
    // create_window runs through main_thread_.call, whose Result is handed back to the caller.
    return main_thread_.call<std::shared_ptr<Window>>(
        [this, &settings]() -> Result<std::shared_ptr<Window>> { return create_window(settings); });
  }

  Status set_app_menu(Menu menu) override {
    // Stores the menu, then installs it on a snapshot of the windows, so windows_mutex_ is not
    // held while the menus change.
    return main_thread_.call<void>([this, &menu]() -> Status {
      app_menu_ = std::move(menu);
      for (const auto& window : webview_windows_snapshot()) install_app_menu(*window);
      return {};
    });
  }

  void add_menu_listener(MenuListener listener) override {
    std::lock_guard lock(listeners_mutex_);
    // deliver_menu_event copies this list under the same lock before calling anyone, so a listener
    // can add another during delivery.
    menu_listeners_.push_back(std::move(listener));
  }

  Result<std::shared_ptr<Tray>> create_tray(TraySettings settings) override {
    return main_thread_.call<std::shared_ptr<Tray>>([this, &settings]() -> Result<std::shared_ptr<Tray>> {
      // The id is checked again inside the main-thread call that adds the item, so uniqueness also
      // holds for callers other than the tray service.
      if (tray_by_id(settings.id)) return make_error("a tray icon with id `" + settings.id + "` already exists");
      if (!g_application_get_dbus_connection(G_APPLICATION(gtk_app_.get())))
        return make_error("tray icons need the session bus, which is not available");
      auto bus = tray_connection();
      if (!bus) return bus.error();
      // The listener is copied out before settings is moved into the tray, and it is wrapped so
      // the App is passed along with each event.
      TrayIconListener on_icon = settings.on_icon_event;
      auto tray = make_status_notifier_tray(
          bus.value().get(), std::move(settings),
          {.menu_chosen = [this](const std::string& id) { deliver_menu_event(id); },
           .icon_event = [this, on_icon](const TrayIconEvent& event) {
             if (on_icon) on_icon(*this, event);
           }},
          TrayConnection::Own);
      if (!tray) return tray.error();
      // trays_ is locked only for the push; tray_by_id reads it under the same mutex.
      std::lock_guard lock(trays_mutex_);
      trays_.push_back(tray.value());
      return tray.value();
    });
  }

  std::shared_ptr<Tray> tray_by_id(std::string_view id) override {
    std::lock_guard lock(trays_mutex_);
    for (const auto& tray : trays_) {
      // At most one item matches, because create_tray refuses a taken id.
      if (tray->id() == id) return tray;
    }
    return nullptr;
  }

  Status remove_tray(std::string_view id) override {
    // The item is taken out of trays_ under the lock, and its last reference from this list goes
    // to a posted empty task.
    return main_thread_.call<void>([this, id]() -> Status {
      std::shared_ptr<Tray> removed;
      {
        std::lock_guard lock(trays_mutex_);
        auto found = std::find_if(trays_.begin(), trays_.end(),
                                  [&](const auto& tray) { return tray->id() == id; });
        if (found == trays_.end()) return make_error("no tray icon with id `" + std::string(id) + "`");
        removed = std::move(*found);
        trays_.erase(found);
      }
      // Dropped from the loop: the removal may come from within one of the item's own callbacks.
      main_thread_.post([removed = std::move(removed)] {});
      return {};
    });
  }

  Result<std::shared_ptr<GlobalShortcuts>> register_global_shortcuts(ShortcutHandler handler) override {
    return main_thread_.call<std::shared_ptr<GlobalShortcuts>>(
        [this, &handler]() -> Result<std::shared_ptr<GlobalShortcuts>> {
          // The program can register only once. The registry is the same one the pages' shortcut
          // service gets, so one grab list serves both.
          if (shortcuts_) return make_error("the global shortcut service is already registered");
          auto registry = shortcut_registry();
          if (!registry) return registry.error();
          // The callback adds this App to each event of the program's shortcuts before handing it
          // on.
          shortcuts_ = program_shortcuts(registry.value(), [this, handler](const Shortcut& shortcut, ShortcutState state) {
            handler(*this, shortcut, state);
          });
          return shortcuts_;
        });
  }

  // Every listener of every page hears it, through the event service's channels.
  Status emit(std::string_view event, std::string_view json_payload) override {
    return events_.emit(event, json_payload);
  }

  ResourceTable& resources() override { return resource_table_; }

  void request_exit(int exit_code) override {
    // Off the main thread it reposts itself. On the main thread only the first request counts: it
    // records the code, tells the services and the program, then quits the loop.
    if (!main_thread_.is_main_thread()) {
      main_thread_.post([this, exit_code] { request_exit(exit_code); });
      return;
    }
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = exit_code;
    // ExitRequested goes out before the loop is asked to quit, and on_shutdown later sends Exit
    // with the same code.
    dispatch_run_event({RunEvent::Kind::ExitRequested, false, exit_code});
    g_application_quit(G_APPLICATION(gtk_app_.get()));
  }

  void run_on_main_thread(std::function<void()> work) override { main_thread_.post(std::move(work)); }
  bool is_main_thread() const override { return main_thread_.is_main_thread(); }

 private:
  // Called on the main thread, by create_webview_window through main_thread_.call and by ready
  // during activate.
  Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings) {
    if (get_webview_window(settings.label)) {
      return make_error("a webview with label `" + settings.label + "` already exists");
    }
    WebKitWebView* related = nullptr;
    if (settings.related_to) {
      // A related_to label that names no window is ignored rather than treated as an error.
      // windows_ holds only WebviewWindow objects, so the cast matches.
      auto other = std::static_pointer_cast<WebviewWindow>(get_webview_window(*settings.related_to));
      if (other) related = other->webview();
    }
    auto content = transport_->content_manager(settings.label);
    auto window = WebviewWindow::create(
        gtk_app_.get(), web_context(), related, settings, icon_.get(), main_thread_,
        [this](const std::shared_ptr<WebviewWindow>& source, WindowEvent& event) {
          dispatch_window_event(source, event);
        },
        content.get());
    // The transport attaches only when a web view was created.
    if (window->webview()) transport_->attach(window->webview(), settings.label);
    {
      std::lock_guard lock(windows_mutex_);
      windows_.push_back(window);
    }
    // The menu is installed and the services hear window_created before the window is shown as
    // configured.
    install_app_menu(*window);
    for (auto& service : builder_.services()) service->window_created(*this, window);
    window->show_as_configured();
    return std::static_pointer_cast<Window>(window);
  }

  // Each tray item has a session bus connection of its own, so that removing one takes it off
  // every watcher.
  Result<GObjectPtr<GDBusConnection>> tray_connection() {
    // Both steps report into one GError. A missing address without an error gives the text "no
    // address".
    GError* error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    GDBusConnection* bus = nullptr;
    if (address) {
      // A connection opened by address needs these flags to authenticate and to register with the
      // bus as a message bus client.
      bus = g_dbus_connection_new_for_address_sync(
          address.get(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (!bus) {
      std::string message = std::string("cannot connect the tray icon to the session bus: ") +
                            (error ? error->message : "no address");
      if (error) g_error_free(error);
      return make_error(std::move(message));
    }
    return adopt(bus);
  }

  // The one grab service of the program and the pages, made by whichever needs it first.
  Result<std::shared_ptr<ShortcutRegistry>> shortcut_registry() {
    // Made on first use. If the grabber cannot be made, the error is returned and a later call
    // tries again.
    if (!shortcut_registry_) {
      auto grabber = make_x11_grabber([this](const Shortcut& shortcut, ShortcutState state) {
        // The member is checked because it is assigned only after the grabber has been made.
        // report's result is ignored.
        if (shortcut_registry_) (void)shortcut_registry_->report(shortcut, state);
      });
      if (!grabber) return grabber.error();
      shortcut_registry_ = std::make_shared<ShortcutRegistry>(std::move(grabber.value()));
    }
    return shortcut_registry_;
  }

  WebKitWebContext* web_context() {
    // Made on the first window. Data and cache go into folders named by the identifier under the
    // user's data and cache directories, shared by every window.
    if (!web_context_) {
      const std::string data = user_folder(g_get_user_data_dir(), config_.identifier);
      const std::string cache = user_folder(g_get_user_cache_dir(), config_.identifier);
      auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                           "base-cache-directory", cache.c_str(), nullptr));
      web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
      // Sign-ins of the planner survive a restart.
      const std::string cookies = user_folder(data.c_str(), "cookies.sqlite");
      webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(web_context_.get()),
                                                   cookies.c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return web_context_.get();
  }

  void dispatch_window_event(const std::shared_ptr<WebviewWindow>& window, WindowEvent& event) {
    // Services see the event before the builder's handlers. A close that nobody prevented removes
    // the window from windows_ later, in a posted task.
    for (auto& service : builder_.services()) service->window_event(*this, window, event);
    for (auto& handler : builder_.window_event_handlers()) handler(*this, window, event);
    if (event.kind == WindowEvent::Kind::CloseRequested && !event.close_prevented) {
      // GTK destroys the widget once this event returns; forget the window after that.
      main_thread_.post([this, window] {
        std::lock_guard lock(windows_mutex_);
        std::erase(windows_, window);
      });
    }
  }

  // Copies the list under the lock, so callers can iterate while windows are added or removed.
  std::vector<std::shared_ptr<WebviewWindow>> webview_windows_snapshot() {
    std::lock_guard lock(windows_mutex_);
    return windows_;
  }

  // A page may have set this window's menu bar, or the application's, in place of the program's.
  void install_app_menu(WebviewWindow& window) { menu_display_.install(window); }

  PageMenuDisplay::Hooks page_menu_hooks() {
    // The hooks only capture this and read the windows and app_menu_ when called; they are built
    // during member initialisation for menu_display_.
    return {.window = [this](std::string_view label) {
              return std::static_pointer_cast<WebviewWindow>(get_webview_window(label));
            },
            .windows = [this] { return webview_windows_snapshot(); },
            .program_menu = [this]() -> const std::optional<Menu>& { return app_menu_; },
            .actions = {.chosen = [this](const std::string& id) { deliver_menu_event(id); },
                        .predefined = [this](PredefinedMenuItem which) { run_predefined(which); }}};
  }

  void deliver_menu_event(const std::string& id) {
    std::vector<MenuListener> listeners;
    {
      std::lock_guard lock(listeners_mutex_);
      listeners = menu_listeners_;
    }
    const MenuEvent event{id};
    for (const auto& listener : listeners) listener(*this, event);
  }

  void run_predefined(PredefinedMenuItem which) {
    switch (which) {
      case PredefinedMenuItem::About: show_about(); return;
      case PredefinedMenuItem::Hide:
        // Hide records exactly the windows it hid, so ShowAll shows those and not windows hidden
        // some other way. A second Hide replaces the list.
        hidden_by_hide_.clear();
        for (const auto& window : webview_windows_snapshot()) {
          if (window->is_shown()) {
            hidden_by_hide_.push_back(window);
            (void)window->hide();
          }
        }
        return;
      case PredefinedMenuItem::ShowAll:
        for (const auto& window : hidden_by_hide_) (void)window->show();
        hidden_by_hide_.clear();
        return;
      case PredefinedMenuItem::HideOthers: return;  // other programs' windows are not ours to hide
      case PredefinedMenuItem::Quit: request_exit(0); return;
      case PredefinedMenuItem::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); return;
      case PredefinedMenuItem::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); return;
      case PredefinedMenuItem::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); return;
      case PredefinedMenuItem::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); return;
      case PredefinedMenuItem::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); return;
      case PredefinedMenuItem::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); return;
    }
  }

  // Editing commands go to the web view of the window that has the keyboard focus.
  void edit(const char* command) {
    // Only the first active window gets the command; with no active window nothing happens.
    for (const auto& window : webview_windows_snapshot()) {
      if (window->gtk_window() && gtk_window_is_active(window->gtk_window())) {
        webkit_web_view_execute_editing_command(window->webview(), command);
        return;
      }
    }
  }

  void show_about() {
    GtkWindow* parent = nullptr;
    // The last shown window with decorations becomes the dialog's parent. With none, the dialog
    // has no parent.
    for (const auto& window : webview_windows_snapshot()) {
      if (window->is_shown() && window->has_decorations_setting()) parent = window->gtk_window();
    }
    gtk_show_about_dialog(parent, "program-name", config_.product_name.c_str(), "version",
                          config_.version.c_str(), "logo", icon_.get(), "title",
                          ("About " + config_.product_name).c_str(), nullptr);
  }

  void dispatch_run_event(const RunEvent& event) {
    // Services first, then the program's handler if run has set one.
    for (auto& service : builder_.services()) service->run_event(*this, event);
    if (run_handler_) run_handler_(*this, event);
  }

  void ready() {
    // The windows and the program live until an exit request, whatever is shown.
    g_application_hold(G_APPLICATION(gtk_app_.get()));
    // A window that cannot be created, or a failing setup hook, requests exit with code 101 and
    // returns before Ready is sent.
    for (const WindowSettings& settings : config_.windows) {
      if (auto created = create_window(settings); !created) {
        std::fprintf(stderr, "failed to create window `%s`: %s\n", settings.label.c_str(),
                     created.error().message.c_str());
        request_exit(101);
        return;
      }
    }
    if (const SetupHook& setup = builder_.setup_hook()) {
      if (Status status = setup(*this); !status) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     status.error().message.c_str());
        request_exit(101);
        return;
      }
    }
    dispatch_run_event({RunEvent::Kind::Ready, false, 0});
  }

  bool has_visible_window() {
    std::lock_guard lock(windows_mutex_);
    for (const auto& window : windows_) {
      // A window counts as visible when its GTK widget is; the result is Reopen's flag.
      if (window->gtk_window() && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) return true;
    }
    return false;
  }

  static void on_activate(GApplication*, gpointer self_pointer) {
    auto* self = static_cast<GtkShellApplication*>(self_pointer);
    // The first activate starts the application. Later ones come from launches while it is already
    // running and become Reopen.
    if (!self->activated_) {
      self->activated_ = true;
      self->ready();
      return;
    }
    self->dispatch_run_event({RunEvent::Kind::Reopen, self->has_visible_window(), 0});
  }

  static void on_shutdown(GApplication*, gpointer self_pointer) {
    auto* self = static_cast<GtkShellApplication*>(self_pointer);
    if (!self->activated_) return;  // a second launch only hands over to the running one
    // Exit carries the code recorded by request_exit, or 0 when none was given.
    self->dispatch_run_event({RunEvent::Kind::Exit, false, self->exit_code_});
  }

  static void on_query_end(GtkApplication*, gpointer self_pointer) {
    // Ending the session asks for exit with code 0.
    static_cast<GtkShellApplication*>(self_pointer)->request_exit(0);
  }

  static gboolean on_signal(gpointer self_pointer) {
    static_cast<GtkShellApplication*>(self_pointer)->request_exit(0);
    return G_SOURCE_CONTINUE;
  }

  Builder builder_;
  AppConfig config_;
  MainThreadQueue main_thread_;
  AppService app_service_;
  std::unique_ptr<PathService> path_service_;
  EventService events_;
  ResourcesService resources_service_;
  ImageService image_service_;
  TrayService tray_service_;
  ResourceTable resource_table_;
  std::unique_ptr<Service> window_service_;
  std::unique_ptr<Service> webview_service_;
  std::unique_ptr<Service> global_shortcut_service_;
  std::vector<Service*> routed_services_;
  std::unique_ptr<BridgeTransport> transport_;
  GObjectPtr<GtkApplication> gtk_app_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<GdkPixbuf> icon_;
  RunEventHandler run_handler_;
  std::optional<Menu> app_menu_;
  // Takes hooks from page_menu_hooks. menu_service_ below holds it by reference, so it is declared
  // before that service.
  PageMenuDisplay menu_display_{page_menu_hooks()};
  MenuService menu_service_{config_.product_name, menu_display_};
  // The windows the last Hide hid; ShowAll empties it.
  std::vector<std::shared_ptr<WebviewWindow>> hidden_by_hide_;
  std::mutex trays_mutex_;
  std::vector<std::shared_ptr<Tray>> trays_;
  std::shared_ptr<ShortcutRegistry> shortcut_registry_;
  std::shared_ptr<GlobalShortcuts> shortcuts_;
  std::mutex listeners_mutex_;
  std::vector<MenuListener> menu_listeners_;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WebviewWindow>> windows_;
  // Set by the first activate; a shutdown before that sends no Exit.
  bool activated_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace
}  // namespace shell::gtk

namespace shell {

Result<std::unique_ptr<Application>> build_application(Builder builder, AppConfig config) {
  auto application = std::make_unique<gtk::GtkShellApplication>(std::move(builder), std::move(config));
  // The application is handed out only after start succeeded; on failure it is destroyed here.
  if (Status started = application->start(); !started) return started.error();
  return std::unique_ptr<Application>(std::move(application));
}

}  // namespace shell
