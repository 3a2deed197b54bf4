/*
 * Answers the "window" and "webview" service commands from the web page with GTK and WebKit calls
 * and JSON replies. A handler splits the command key and first handles commands that need no
 * window. For the rest it parses the call body, finds the target window by its "label" argument,
 * runs the matching entry and resolves the call with the dumped JSON. Most window commands come
 * from a static table of lambdas; some call GTK directly, others go through WebviewWindow's
 * main-thread methods. Positions and sizes are multiplied by a scale factor to reach physical
 * pixels.
 */
#include "window_service.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "shell/call_json.h"
#include "webview_window.h"

namespace shell::gtk {
namespace {

using nlohmann::json;

// Clamped to at least 1 so callers always multiply by a usable factor.
int scale_of(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// Logical to physical; for example, (10, 20) at scale 2 gives {"x": 20, "y": 40}.
json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
json size_json(int width, int height, int scale) {
  // Negative sizes clamp to 0 before scaling.
  return {{"width", std::max(width, 0) * scale}, {"height", std::max(height, 0) * scale}};
}

json monitor_json(GdkMonitor* monitor) {
  // A missing monitor becomes JSON null, which is what `current_monitor`, `primary_monitor` and
  // `monitor_from_point` answer when GDK finds none.
  if (!monitor) return nullptr;
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", position_json(area.x, area.y, scale)},
          {"size", size_json(area.width, area.height, scale)},
          {"workArea",
           {{"position", position_json(work.x, work.y, scale)},
            {"size", size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Asks GDK directly rather than WebviewWindow's cached state; an unrealized window gives an
  // empty state, so every flag reads false.
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

std::string theme_of(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // The theme counts as dark if the prefer-dark setting is on or the theme name ends in "-dark";
  // otherwise it is light.
  const bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return dark ? "dark" : "light";
}

// Finds the target window from the call's "label", or answers the call with the error.
std::shared_ptr<WebviewWindow> target_window(App& app, Invocation& call, const json& body,
                                             std::string_view command) {
  // Whether the body is raw bytes is passed on so `required_arg` can treat the argument the way
  // that body kind needs.
  const bool bytes = std::holds_alternative<BytesBody>(call.body());
  auto label = required_arg(body, bytes, command, "label", ArgKind::String);
  if (!label) {
    call.reject(label.error().message);
    return nullptr;
  }
  // The cast relies on the App holding only WebviewWindows under these labels.
  auto window = std::static_pointer_cast<WebviewWindow>(
      app.get_webview_window(label.value().get<std::string>()));
  // A label that exists but whose GTK window was destroyed gets the same rejection as an unknown
  // label.
  if (!window || !window->gtk_window()) {
    call.reject("window not found");
    return nullptr;
  }
  return window;
}

using WindowCommand = std::function<json(App&, WebviewWindow&, GtkWindow*, const json& body)>;

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
  // Built once on first use. The transparent comparator `std::less<>` lets `find` take the
  // command's string_view without building a std::string.
  static const std::map<std::string, WindowCommand, std::less<>> commands = {
      {"scale_factor",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return scale_of(GTK_WIDGET(w));
       }},
      {"title",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         const char* title = gtk_window_get_title(w);
         return title ? title : "";
       }},
      {"theme",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return theme_of(GTK_WIDGET(w));
       }},
      {"inner_position",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         int x = 0;
         int y = 0;
         if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w)))
           gdk_window_get_origin(gdk_window, &x, &y);
         return position_json(x, y, scale_of(GTK_WIDGET(w)));
       }},
      {"outer_position",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         // Goes through WebviewWindow's main-thread query; a failed Result becomes JSON null, not
         // a rejection.
         auto position = window.outer_position();
         if (!position) return json();
         return {{"x", position.value().x}, {"y", position.value().y}};
       }},
      {"inner_size",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         auto size = window.inner_size();
         if (!size) return json();
         return {{"width", size.value().width}, {"height", size.value().height}};
       }},
      {"outer_size",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         auto size = window.outer_size();
         if (!size) return json();
         return {{"width", size.value().width}, {"height", size.value().height}};
       }},
      {"is_maximized",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_window_is_maximized(w) != FALSE;
       }},
      {"is_minimized",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return (window_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
       }},
      {"is_fullscreen",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return (window_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
       }},
      {"is_focused",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_window_is_active(w) != FALSE;
       }},
      {"is_decorated",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_window_get_decorated(w) != FALSE;
       }},
      {"is_resizable",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_window_get_resizable(w) != FALSE;
       }},
      {"is_maximizable",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         // Reported from resizability, matching `internal_toggle_maximize`, which refuses to
         // toggle a window that is not resizable.
         return gtk_window_get_resizable(w) != FALSE;
       }},
      {"is_minimizable",
       [](App&, WebviewWindow&, GtkWindow*, const json&) -> json { return true; }},
      {"is_closable",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_window_get_deletable(w) != FALSE;
       }},
      {"is_enabled",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE;
       }},
      {"is_visible",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
       }},
      {"is_always_on_top",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return (window_state(w) & GDK_WINDOW_STATE_ABOVE) != 0;
       }},
      {"available_monitors",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
         json monitors = json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return monitors;
       }},
      {"current_monitor",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
         return monitor_json(gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                        : nullptr);
       }},
      {"primary_monitor",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         return monitor_json(
             gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w))));
       }},
      {"show",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         (void)window.show();
         return nullptr;
       }},
      {"hide",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         (void)window.hide();
         return nullptr;
       }},
      {"set_focus",
       [](App&, WebviewWindow& window, GtkWindow*, const json&) -> json {
         (void)window.set_focus();
         return nullptr;
       }},
      // Goes through the close request, so the program's close handling applies.
      {"close",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         gtk_window_close(w);
         return nullptr;
       }},
      {"internal_toggle_maximize",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         // A window that is not resizable is neither maximized nor restored.
         if (!gtk_window_get_resizable(w)) return nullptr;
         if (gtk_window_is_maximized(w)) {
           gtk_window_unmaximize(w);
         } else {
           gtk_window_maximize(w);
         }
         return nullptr;
       }},
      {"start_dragging",
       [](App&, WebviewWindow&, GtkWindow* w, const json&) -> json {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
         GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
         int x = 0;
         int y = 0;
         // The pointer position is read in root coordinates, and the window manager drag starts
         // there for button 1 at the current time.
         gdk_device_get_position(pointer, nullptr, &x, &y);
         gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
         return nullptr;
       }},
  };
  return commands;
}

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }

  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override {
    std::string_view service;
    std::string_view command;
    // Returning false means the command was not handled here.
    if (!split_command_key(call->command(), service, command)) return false;
    // These two commands need no body and no target window, so they are answered before any
    // parsing.
    if (command == "get_all_windows") {
      json labels = json::array();
      for (const auto& window : app.webview_windows()) labels.push_back(window->label());
      call->resolve(labels.dump());
      return true;
    }
    if (command == "cursor_position") {
      GdkDisplay* display = gdk_display_get_default();
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
      // The pointer's logical position is scaled by the monitor under it; for example, (500, 300)
      // on a scale-2 monitor gives (1000, 600). With no monitor there, it is not scaled.
      call->resolve(
          position_json(x, y, monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1)
              .dump());
      return true;
    }
    // `monitor_from_point` is not in the table but still needs a parsed body, so it is flagged
    // here and dispatched after parsing.
    const bool point = command == "monitor_from_point";
    const auto found = window_commands().find(command);
    if (!point && found == window_commands().end()) return false;

    auto body = parse_call_body(*call);
    // A body that fails to parse is rejected, yet true is still returned because the command
    // belonged to this service.
    if (!body) {
      call->reject(body.error().message);
      return true;
    }
    if (point) {
      const bool bytes = std::holds_alternative<BytesBody>(call->body());
      auto x = required_arg(body.value(), bytes, command, "x", ArgKind::Number);
      // The comma expression rejects the call and then returns true, marking the command as
      // handled.
      if (!x) return call->reject(x.error().message), true;
      auto y = required_arg(body.value(), bytes, command, "y", ArgKind::Number);
      if (!y) return call->reject(y.error().message), true;
      GdkDisplay* display = gdk_display_get_default();
      // Physical pixels in, the display's logical pixels for GDK; scale 1 unless a monitor says
      // more.
      GdkMonitor* monitor =
          gdk_display_get_monitor_at_point(display, static_cast<int>(x.value().get<double>()),
                                           static_cast<int>(y.value().get<double>()));
      // The point's coordinates are truncated to int before the lookup.
      call->resolve(monitor_json(monitor).dump());
      return true;
    }
    auto window = target_window(app, *call, body.value(), command);
    if (!window) return true;
    // `found` is valid here because only `monitor_from_point` passed the check without a table
    // entry, and it returned above.
    call->resolve(found->second(app, *window, window->gtk_window(), body.value()).dump());
    return true;
  }
};

class WebviewService final : public Service {
 public:
  std::string_view name() const override { return "webview"; }

  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override {
    std::string_view service;
    std::string_view command;
    if (!split_command_key(call->command(), service, command)) return false;
    if (command == "get_all_webviews") {
      json views = json::array();
      for (const auto& window : app.webview_windows()) {
        // Each window holds exactly one web view, so both labels are the window's label.
        views.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
      }
      call->resolve(views.dump());
      return true;
    }
    // Other commands are left to other services.
    if (command != "webview_position" && command != "webview_size" &&
        command != "set_webview_zoom" && command != "internal_toggle_devtools") {
      return false;
    }
    auto body = parse_call_body(*call);
    if (!body) return call->reject(body.error().message), true;
    auto window = target_window(app, *call, body.value(), command);
    if (!window) return true;
    GtkWidget* view = GTK_WIDGET(window->webview());
    const int scale = scale_of(view);
    if (command == "webview_position") {
      int x = 0;
      int y = 0;
      // The view's offset inside its toplevel; for example, below a menu bar 24 logical pixels
      // high at scale 2, y is 48.
      gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
      call->resolve(position_json(x, y, scale).dump());
    } else if (command == "webview_size") {
      GtkAllocation allocation;
      gtk_widget_get_allocation(view, &allocation);
      call->resolve(size_json(allocation.width, allocation.height, scale).dump());
    } else if (command == "set_webview_zoom") {
      const bool bytes = std::holds_alternative<BytesBody>(call->body());
      auto value = required_arg(body.value(), bytes, command, "value", ArgKind::Number);
      if (!value) return call->reject(value.error().message), true;
      const double zoom = value.value().get<double>();
      // `!(zoom > 0.0)` also rejects NaN, so only values in (0, 100] reach WebKit.
      if (!(zoom > 0.0) || zoom > 100.0) {
        return call->reject(invalid_args(command, "value",
                                         "the zoom factor must be above 0 and at most 100")),
               true;
      }
      webkit_web_view_set_zoom_level(window->webview(), zoom);
      call->resolve("null");
    } else {
      WebKitSettings* settings = webkit_web_view_get_settings(window->webview());
      // Developer extras are switched on first, so the inspector can open even if the setting was
      // off.
      webkit_settings_set_enable_developer_extras(settings, TRUE);
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->webview());
      // The inspector has a web view only while it is open, so this call toggles it between open
      // and closed.
      if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      call->resolve("null");
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Service> make_window_service() { return std::make_unique<WindowService>(); }
std::unique_ptr<Service> make_webview_service() { return std::make_unique<WebviewService>(); }

}  // namespace shell::gtk
