// A GtkWindow holding one WebKitWebView: the backend's window. Every operation is carried out on
// the main thread; calls from other threads wait for the answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "main_thread.h"
#include "shell/events.h"
#include "shell/window.h"

namespace shell::gtk {

class WebviewWindow : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  using EventSink = std::function<void(const std::shared_ptr<WebviewWindow>&, WindowEvent&)>;

  // Builds the widgets from the settings, hidden; `show_as_configured` then applies visibility.
  // `content` is the web view's content manager (the command bridge's scripts and handler).
  static std::shared_ptr<WebviewWindow> create(GtkApplication* app, WebKitWebContext* context,
                                               WebKitWebView* related, const WindowSettings& settings,
                                               GdkPixbuf* icon, MainThreadQueue& main_thread,
                                               EventSink sink, WebKitUserContentManager* content);
  ~WebviewWindow() override;

  const std::string& label() const override { return label_; }
  WebKitWebView* webview() const { return webview_; }
  GtkWindow* gtk_window() const { return window_; }
  void show_as_configured();
  // Puts `bar` above the page in place of an earlier one (null: none); windows without
  // decorations get none.
  void install_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators);
  bool has_decorations_setting() const { return settings_.decorations; }
  bool is_shown() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status center() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_position(PhysicalPosition position) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_decorations(bool decorated) override;
  Status set_fullscreen(bool fullscreen) override;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_resizable() override;
  Result<std::vector<Monitor>> available_monitors() override;
  Status eval(const std::string& script) override;

 private:
  WebviewWindow(std::string label, MainThreadQueue& main_thread, EventSink sink);

  Status act(const std::function<void(GtkWindow*)>& action);
  template <class T>
  Result<T> query(const std::function<T(GtkWindow*)>& read);

  int scale() const;
  GdkRectangle frame_rect() const;  // logical, root coordinates
  void connect_signals();
  void deliver(WindowEvent& event);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_geometry_settled(gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  std::string label_;
  WindowSettings settings_;
  MainThreadQueue& main_thread_;
  EventSink sink_;
  GtkWindow* window_ = nullptr;     // owned by GTK's toplevel list until destroyed
  WebKitWebView* webview_ = nullptr;  // child of window_
  GtkBox* layout_ = nullptr;          // menu bar (if any) above the web view
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  bool reported_focus_ = false;
  guint settle_source_ = 0;
  static constexpr guint kGeometrySettleMs = 60;
  GdkWindowState state_ = GdkWindowState(0);
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
};

}  // namespace shell::gtk
