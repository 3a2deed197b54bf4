/*
 * Builds and runs one GtkWindow that holds a WebKit web view, and carries out window operations on
 * it. `create` builds the widgets hidden and wires GTK signals to static handlers, which turn
 * close requests, focus changes and settled moves or resizes into WindowEvents passed to the sink.
 * Public operations go through `act` or `query`, which run a lambda on the main thread and return
 * an error once `on_destroy` has cleared `window_`. Positions and sizes cross the public interface
 * in physical pixels and are divided or multiplied by the widget's scale factor to get GTK's
 * logical pixels. `last_position_` is shared by the configure handling, `hide`, `show`,
 * `set_position` and `outer_position`, so a hidden window reports and regains its last place.
 */
#include "webview_window.h"

#include "x11.h"

#include <algorithm>
#include <cmath>

namespace shell::gtk {
namespace {

// Maps each 0–255 channel to GDK's 0.0–1.0 range; for example, alpha 128 becomes about 0.502.
GdkRGBA to_gdk(const Color& color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Widens to 32 bits before multiplying; for example, logical x 100 at scale 2 gives physical 200.
int32_t physical(int logical, int scale) { return static_cast<int32_t>(logical) * scale; }

// Negative logical sizes clamp to 0 before the unsigned multiply, so -5 at scale 2 gives 0 and
// does not wrap around.
uint32_t physical_size(int logical, int scale) {
  return static_cast<uint32_t>(std::max(logical, 0)) * static_cast<uint32_t>(scale);
}

// Paints the window's own background so a transparent window shows only what the page draws.
gboolean paint_background(GtkWidget*, cairo_t* cr, gpointer color_pointer) {
  // The colour is the heap copy made in `create` and freed when the handler is disconnected.
  const auto* color = static_cast<const GdkRGBA*>(color_pointer);
  // Save and restore keep the SOURCE operator and colour from leaking into the drawing that
  // follows on the same context.
  cairo_save(cr);
  cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha);
  // SOURCE replaces pixels instead of blending them, so an alpha of 0 clears the area to fully
  // transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets the rest of the draw chain run, so the child widgets still paint on top of this
  // background.
  return FALSE;
}

// Gives `gtk_window_present_with_time` the timestamp of the request, which `show_as_configured`
// and `set_focus` pass in.
guint32 server_time(GtkWindow* window) {
  return x11_server_time(gtk_widget_get_window(GTK_WIDGET(window)));
}

}  // namespace

WebviewWindow::WebviewWindow(std::string label, MainThreadQueue& main_thread, EventSink sink)
    : label_(std::move(label)), main_thread_(main_thread), sink_(std::move(sink)) {}

// Removes the pending settle timer first, because it holds a raw `this` that would outlive the
// object.
WebviewWindow::~WebviewWindow() {
  if (settle_source_) g_source_remove(settle_source_);
  // A null `window_` means `on_destroy` has already run, so there is nothing left to disconnect or
  // destroy.
  if (!window_) return;
  // Disconnects every handler that has `this` as data before destroying, so `on_destroy` and the
  // rest do not call into an object that is being torn down.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

std::shared_ptr<WebviewWindow> WebviewWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                     WebKitWebView* related,
                                                     const WindowSettings& settings, GdkPixbuf* icon,
                                                     MainThreadQueue& main_thread, EventSink sink,
                                                     WebKitUserContentManager* content) {
  // Built with `new` because the constructor is private. Being owned by a shared_ptr is what makes
  // `shared_from_this` in `deliver` valid.
  std::shared_ptr<WebviewWindow> self(new WebviewWindow(settings.label, main_thread, std::move(sink)));
  self->settings_ = settings;

  GtkWidget* widget = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(widget);
  self->window_ = window;
  gtk_window_set_role(window, settings.label.c_str());
  gtk_window_set_title(window, settings.title.c_str());
  // The settings hold floating-point logical sizes, rounded here; for example, 800.6 becomes 801.
  gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.inner_size.width)),
                              static_cast<int>(std::lround(settings.inner_size.height)));
  if (settings.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(settings.min_inner_size->width));
    geometry.min_height = static_cast<int>(std::lround(settings.min_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_keep_above(window, settings.always_on_top);
  if (settings.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_focus_on_map(window, settings.focused);
  gtk_window_set_accept_focus(window, TRUE);
  // The window is not shown here; `show_as_configured` does that after the caller has finished
  // setting it up.
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(window, icon);

  // Either setting makes the window paint its own background; transparency also needs an RGBA
  // visual, and that visual is skipped when the screen offers none.
  if (settings.transparent || settings.background_color) {
    if (settings.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
        gtk_widget_set_visual(widget, visual);
      }
    }
    // App-paintable stops GTK from drawing the theme background, so only `paint_background` fills
    // the window.
    gtk_widget_set_app_paintable(widget, TRUE);
    // When only `transparent` is set, the fill is fully transparent black.
    const GdkRGBA color = to_gdk(settings.background_color.value_or(Color{0, 0, 0, 0}));
    // The heap copy lives as long as the handler; the destroy-notify lambda frees it when the
    // handler is disconnected.
    g_signal_connect_data(widget, "draw", G_CALLBACK(paint_background), gdk_rgba_copy(&color),
                          [](gpointer data, GClosure*) { gdk_rgba_free(static_cast<GdkRGBA*>(data)); },
                          GConnectFlags(0));
  }

  // With a related view, the new view is built from that view, which gives it that view's web
  // context; otherwise it uses `context`. Both share the given content manager.
  GtkWidget* view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", content, nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, nullptr));
  self->webview_ = WEBKIT_WEB_VIEW(view);
  if (settings.webview_background_color) {
    const GdkRGBA color = to_gdk(*settings.webview_background_color);
    webkit_web_view_set_background_color(self->webview_, &color);
  }
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  self->layout_ = GTK_BOX(layout);
  // Packed at the end and expanding, so the web view fills the box and a menu bar packed at the
  // start by `install_menu_bar` sits above it.
  gtk_box_pack_end(self->layout_, view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), layout);
  gtk_widget_show(view);
  gtk_widget_show(layout);
  if (settings.focused) gtk_widget_grab_focus(view);

  // Handlers are connected before the page starts loading and before the window can be mapped, so
  // no configure or focus event is missed.
  self->connect_signals();
  webkit_web_view_load_uri(self->webview_, settings.url.c_str());
  return self;
}

void WebviewWindow::show_as_configured() {
  if (!window_ || !settings_.visible) return;
  gtk_widget_show(GTK_WIDGET(window_));
  // Only a window configured as focused is raised and given focus when first shown.
  if (settings_.focused) gtk_window_present_with_time(window_, server_time(window_));
}

void WebviewWindow::install_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators) {
  if (!window_ || !settings_.decorations) {
    // Sinking and then unreffing drops the floating reference of a bar that will never be packed,
    // so it is freed instead of leaked.
    if (bar) g_object_unref(g_object_ref_sink(bar));
    return;
  }
  // An earlier bar and accelerator group are removed before the new ones go in, so repeated calls
  // never stack two bars.
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (accelerators_) gtk_window_remove_accel_group(window_, accelerators_);
  menu_bar_ = bar;
  accelerators_ = accelerators;
  if (!bar) return;  // none: the window shows no menu bar
  gtk_window_add_accel_group(window_, accelerators);
  gtk_box_pack_start(layout_, bar, FALSE, FALSE, 0);
}

void WebviewWindow::connect_signals() {
  GtkWidget* widget = GTK_WIDGET(window_);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
}

void WebviewWindow::deliver(WindowEvent& event) {
  // The event is passed by reference so the sink can set fields such as `close_prevented`, which
  // `on_delete` reads back.
  if (sink_) sink_(shared_from_this(), event);
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  self->deliver(event);
  // TRUE stops GTK's default handling, so the window stays open when the sink prevented the close.
  return event.close_prevented ? TRUE : FALSE;
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  // A window manager answers one request with several configure events and updates the frame
  // extents separately (maximizing drops the border); the frame read between them is a place the
  // window never was. Report the geometry once the events have settled.
  if (self->settle_source_) g_source_remove(self->settle_source_);
  // Each configure event restarts the timer, so a burst reports once. For example, events at 0, 10
  // and 20 ms give a single callback at 80 ms.
  self->settle_source_ = g_timeout_add(kGeometrySettleMs, &WebviewWindow::on_geometry_settled, self);
  return FALSE;
}

gboolean WebviewWindow::on_geometry_settled(gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  // Clears the id first because returning G_SOURCE_REMOVE ends this source, and a later
  // `g_source_remove` on the id must not happen.
  self->settle_source_ = 0;
  // Geometry is not reported while the window is unmapped.
  if (!self->window_ || !gtk_widget_get_mapped(GTK_WIDGET(self->window_))) return G_SOURCE_REMOVE;
  const int scale = self->scale();
  const GdkRectangle frame = self->frame_rect();
  int width = 0;
  int height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  // The position comes from the frame and the size from the client area. For example, a frame at
  // logical (100, 50) with scale 2 is reported as Moved to (200, 100).
  const PhysicalPosition position{physical(frame.x, scale), physical(frame.y, scale)};
  const PhysicalSize size{physical_size(width, scale), physical_size(height, scale)};
  // Only values that changed since the last report produce an event, so a configure burst that
  // ends where it began sends nothing.
  if (self->last_position_ != position) {
    self->last_position_ = position;
    WindowEvent event;
    event.kind = WindowEvent::Kind::Moved;
    event.position = position;
    self->deliver(event);
  }
  if (self->last_size_ != size) {
    self->last_size_ = size;
    WindowEvent event;
    event.kind = WindowEvent::Kind::Resized;
    event.size = size;
    self->deliver(event);
  }
  return G_SOURCE_REMOVE;
}

gboolean WebviewWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  // `reported_focus_` makes Focused events come only on changes, so repeated focus-in events send
  // one event.
  if (self->reported_focus_) return FALSE;
  self->reported_focus_ = true;
  WindowEvent event;
  event.kind = WindowEvent::Kind::Focused;
  event.focused = true;
  self->deliver(event);
  return FALSE;
}

gboolean WebviewWindow::on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  // A key grab (a global shortcut being pressed) takes keyboard events away for a moment but
  // leaves the input focus where it was: the user never left the window.
  if (!self->reported_focus_ || x11_window_has_input_focus(gtk_widget_get_window(widget))) return FALSE;
  self->reported_focus_ = false;
  WindowEvent event;
  event.kind = WindowEvent::Kind::Focused;
  event.focused = false;
  self->deliver(event);
  return FALSE;
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer self_pointer) {
  // Caches the state for `set_focus`, `is_minimized` and `is_fullscreen`, which read it without
  // asking GDK.
  static_cast<WebviewWindow*>(self_pointer)->state_ = state->new_window_state;
  return FALSE;
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer self_pointer) {
  auto* self = static_cast<WebviewWindow*>(self_pointer);
  if (self->settle_source_) g_source_remove(self->settle_source_);
  self->settle_source_ = 0;
  // With these null, `act`, `query` and `eval` answer "no longer exists" from now on.
  self->window_ = nullptr;
  self->webview_ = nullptr;
}

int WebviewWindow::scale() const {
  // Never below 1, so the divisions by the scale elsewhere cannot divide by zero.
  return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1;
}

GdkRectangle WebviewWindow::frame_rect() const {
  GdkRectangle rect{};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // The X11 frame comes in physical pixels and is divided down so it matches the logical
    // rectangle of the GDK fallback.
    if (x11_frame_geometry(gdk_window, rect)) {
      const int s = scale();
      return {rect.x / s, rect.y / s, rect.width / s, rect.height / s};
    }
    gdk_window_get_frame_extents(gdk_window, &rect);
    return rect;
  }
  // An unmapped window has no frame, so its position and client size are used instead.
  gtk_window_get_position(window_, &rect.x, &rect.y);
  gtk_window_get_size(window_, &rect.width, &rect.height);
  return rect;
}

Status WebviewWindow::act(const std::function<void(GtkWindow*)>& action) {
  // Runs the action on the main thread and turns a destroyed window into an error status instead
  // of a call on a null window.
  return main_thread_.call<void>([this, &action]() -> Status {
    if (!window_) return make_error("the window `" + label_ + "` no longer exists");
    action(window_);
    return {};
  });
}

template <class T>
Result<T> WebviewWindow::query(const std::function<T(GtkWindow*)>& read) {
  // The same as `act`, but the read value is returned inside the Result.
  return main_thread_.call<T>([this, &read]() -> Result<T> {
    if (!window_) return make_error("the window `" + label_ + "` no longer exists");
    return read(window_);
  });
}

Status WebviewWindow::show() {
  return act([this](GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    // Only a hidden window is moved back and shown; an already visible one is just raised.
    if (!gtk_widget_get_visible(widget)) {
      // A window shown again keeps the place it had when it was hidden.
      if (last_position_) {
        const int s = scale();
        // Physical to logical; for example, a saved (300, 200) at scale 2 moves the window to
        // (150, 100).
        gtk_window_move(window, last_position_->x / s, last_position_->y / s);
      }
      gtk_widget_show(widget);
    }
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_raise(gdk_window);
  });
}

Status WebviewWindow::hide() {
  return act([this](GtkWindow* window) {
    // The position is saved only while mapped, so hiding an already hidden window keeps the
    // earlier saved place.
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
      const GdkRectangle frame = frame_rect();
      last_position_ = PhysicalPosition{physical(frame.x, scale()), physical(frame.y, scale())};
    }
    gtk_widget_hide(GTK_WIDGET(window));
  });
}

Status WebviewWindow::set_focus() {
  return act([this](GtkWindow* window) {
    // Hidden or minimized windows are left alone rather than presented.
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
    if (state_ & GDK_WINDOW_STATE_ICONIFIED) return;
    gtk_window_present_with_time(window, server_time(window));
  });
}

Status WebviewWindow::center() {
  return act([this](GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // Monitor choice goes in this order: the monitor under the window, then the primary monitor,
    // then the first monitor. With none at all, nothing moves.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const GdkRectangle frame = frame_rect();
    // The frame is centred on the monitor's full geometry; for example, area x 0 and width 1920
    // with a frame 800 wide gives x 560.
    gtk_window_move(window, area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
  });
}

Status WebviewWindow::maximize() {
  return act([](GtkWindow* window) { gtk_window_maximize(window); });
}

Status WebviewWindow::unmaximize() {
  return act([](GtkWindow* window) { gtk_window_unmaximize(window); });
}

Status WebviewWindow::set_position(PhysicalPosition position) {
  return act([this, position](GtkWindow* window) {
    const int s = scale();
    // Integer division truncates; for example, 301 at scale 2 moves the window to logical 150.
    gtk_window_move(window, position.x / s, position.y / s);
    // While unmapped, the requested position is recorded so that `outer_position` reports it and
    // `show` restores it.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) last_position_ = position;
  });
}

Status WebviewWindow::set_inner_size(PhysicalSize size) {
  return act([this, size](GtkWindow* window) {
    const int s = scale();
    // Each dimension is kept at 1 logical pixel or more; for example, width 1 at scale 2 would
    // truncate to 0 and becomes 1.
    gtk_window_resize(window, std::max<int>(1, static_cast<int>(size.width) / s),
                      std::max<int>(1, static_cast<int>(size.height) / s));
  });
}

Status WebviewWindow::set_decorations(bool decorated) {
  return act([decorated](GtkWindow* window) { gtk_window_set_decorated(window, decorated); });
}

Status WebviewWindow::set_fullscreen(bool fullscreen) {
  return act([fullscreen](GtkWindow* window) {
    if (fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      gtk_window_unfullscreen(window);
    }
  });
}

Result<PhysicalPosition> WebviewWindow::outer_position() {
  return query<PhysicalPosition>([this](GtkWindow* window) {
    // A hidden window reports the place saved by `hide` or `set_position` rather than GTK's
    // position.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window)) && last_position_) return *last_position_;
    const GdkRectangle frame = frame_rect();
    return PhysicalPosition{physical(frame.x, scale()), physical(frame.y, scale())};
  });
}

Result<PhysicalSize> WebviewWindow::inner_size() {
  return query<PhysicalSize>([this](GtkWindow* window) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return PhysicalSize{physical_size(width, scale()), physical_size(height, scale())};
  });
}

Result<PhysicalSize> WebviewWindow::outer_size() {
  return query<PhysicalSize>([this](GtkWindow*) {
    const GdkRectangle frame = frame_rect();
    // While mapped, this is the frame size including decorations; unmapped, `frame_rect` falls
    // back to the client size.
    return PhysicalSize{physical_size(frame.width, scale()), physical_size(frame.height, scale())};
  });
}

Result<bool> WebviewWindow::is_maximized() {
  return query<bool>([](GtkWindow* window) { return gtk_window_is_maximized(window) != FALSE; });
}

Result<bool> WebviewWindow::is_minimized() {
  // Read from the `state_` cached by `on_window_state`, so it reflects the last state event.
  return query<bool>([this](GtkWindow*) { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<bool> WebviewWindow::is_visible() {
  return query<bool>([](GtkWindow* window) { return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE; });
}

Result<bool> WebviewWindow::is_decorated() {
  return query<bool>([](GtkWindow* window) { return gtk_window_get_decorated(window) != FALSE; });
}

Result<bool> WebviewWindow::is_fullscreen() {
  return query<bool>([this](GtkWindow*) { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<bool> WebviewWindow::is_resizable() {
  return query<bool>([](GtkWindow* window) { return gtk_window_get_resizable(window) != FALSE; });
}

Result<std::vector<Monitor>> WebviewWindow::available_monitors() {
  return query<std::vector<Monitor>>([](GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      const char* model = gdk_monitor_get_model(monitor);
      // A monitor with no model gets an empty name. Each monitor uses its own scale factor.
      monitors.push_back(Monitor{model ? model : "", {physical(area.x, scale), physical(area.y, scale)},
                                 {physical_size(area.width, scale), physical_size(area.height, scale)},
                                 static_cast<double>(scale)});
    }
    return monitors;
  });
}

Status WebviewWindow::eval(const std::string& script) {
  return main_thread_.call<void>([this, &script]() -> Status {
    // This checks the web view rather than the window; both are cleared together in `on_destroy`.
    if (!webview_) return make_error("the window `" + label_ + "` no longer exists");
    // No callback is given, so the call returns as soon as the script is queued and its result is
    // not read.
    webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

}  // namespace shell::gtk
