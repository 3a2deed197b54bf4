/*
 * Publishes one tray item on the session bus. create numbers the tray; start builds the pixmap and
 * any symbolic SVG, exports the dbusmenu and the item object, owns the bus name, and finally
 * registers with watchers. Setters update settings_ and announce the change through emit_signal.
 * Hosts read state back through on_get_property and send clicks through on_method_call, both of
 * which GDBus routes to the object registered with `this` as its user data. The destructor undoes
 * each step that actually took place, so it also cleans up after a start that failed partway.
 */
#include "status_notifier.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "dbusmenu_export.h"
#include "status_notifier_icon.h"
#include "status_notifier_registration.h"

namespace shell::gtk {
namespace {

// The item interface, named in every item signal and in the PropertiesChanged payload.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks calls and property reads against this description; only what is listed here reaches
// on_method_call and on_get_property.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
  </interface>
</node>)xml";

// The XML is parsed on first use and the result is kept for the life of the process; it declares a
// single interface, so interfaces[0] is the item interface.
GDBusInterfaceInfo* item_interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// Numbers trays from 1 in order of creation and never reuses a number; the number goes into the
// bus name, the fallback paths and the icon file's name.
std::atomic<int> tray_count{0};

// Returns a new floating empty a(iiay), for the pixmap properties that carry no images.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The bus name, once owned, is released when the tray goes; a failed request leaves nothing.
Status request_name(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  // This call blocks until the bus answers. Because the request does not queue, a name held by
  // another connection is answered at once with a code other than 1 or 4.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::string message = "cannot own the bus name " + name + ": " + error->message;
    g_error_free(error);
    return make_error(std::move(message));
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // 1: now the primary owner, 4: already was.
  if (answer != 1 && answer != 4) return make_error("the bus name " + name + " is taken");
  return {};
}

// A name made of the tray id's letters and digits, for the symbolic icon's file.
std::string icon_file_stem(const std::string& id, int number, int version) {
  // Example: id "My App!", tray 2, version 3 and pid 100 give "MyApp-100-2-3-symbolic"; an id with
  // no usable characters becomes "tray".
  std::string stem;
  for (char c : id) {
    if (g_ascii_isalnum(c) || c == '-' || c == '_') stem += c;
  }
  if (stem.empty()) stem = "tray";
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(number) + "-" +
         std::to_string(version) + "-symbolic";
}

class StatusNotifierTray final : public Tray {
  // Only members can name Passkey, so the public constructor, which make_shared needs, can be
  // reached only through create.
  struct Passkey {};

 public:
  // The tray takes its own reference to `bus`. With pid 100 and number 2, the bus name is
  // org.kde.StatusNotifierItem-100-2.
  StatusNotifierTray(Passkey, GDBusConnection* bus, TraySettings settings, TrayCallbacks callbacks,
                     int number, TrayConnection connection)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        own_connection_(connection == TrayConnection::Own),
        settings_(std::move(settings)),
        callbacks_(std::move(callbacks)),
        number_(number),
        bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                  std::to_string(number)) {}

  static Result<std::shared_ptr<Tray>> create(GDBusConnection* bus, TraySettings settings,
                                              TrayCallbacks callbacks, TrayConnection connection) {
    if (!bus) return make_error("no session bus for the tray item");
    // The number is taken before start runs, so a tray that fails still uses one up.
    const int number = ++tray_count;
    auto tray = std::make_shared<StatusNotifierTray>(Passkey{}, bus, std::move(settings),
                                                     std::move(callbacks), number, connection);
    // On failure the last shared_ptr is dropped here, and the destructor takes down whatever start
    // had already set up.
    if (Status started = tray->start(); !started) return started.error();
    return std::shared_ptr<Tray>(std::move(tray));
  }

  ~StatusNotifierTray() override {
    // The watcher registration goes first, so no further register calls or retries go out for a
    // name that is about to be released.
    registration_.reset();
    // Hosts that keep an item until its name goes stop showing it now.
    if (item_registration_ != 0 && settings_.visible) emit_signal("NewStatus", g_variant_new("(s)", "Passive"));
    if (item_registration_ != 0)
      g_dbus_connection_unregister_object(bus_.get(), item_registration_);
    menu_.reset();
    if (name_owned_) {
      // The release is sent without waiting for the reply.
      g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", bus_name_.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    remove_symbolic_icon();
    // Watchers drop an item when the connection that registered it leaves the bus; an item
    // registered by path on a shared connection would stay listed.
    if (own_connection_) {
      // A close goes before messages still queued: the last announcements are flushed first.
      g_dbus_connection_flush(
          bus_.get(), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
            g_dbus_connection_close(G_DBUS_CONNECTION(source), nullptr, nullptr, nullptr);
          },
          nullptr);
    }
  }

  const std::string& id() const override { return settings_.id; }

  Status set_menu(Menu menu) override {
    settings_.menu = std::move(menu);
    // settings_.menu already holds the new menu when the export is asked to show it.
    return menu_->set_menu(settings_.menu);
  }

  Status set_icon(Icon icon) override {
    // The pixmap is built first: an icon whose bytes do not match its size fails here and leaves
    // the previous icon, pixmap and SVG file in place.
    auto pixmap = icon_pixmap(icon);
    if (!pixmap) return pixmap.error();
    pixmap_ = std::move(pixmap.value());
    settings_.icon = std::move(icon);
    // The SVG file is replaced before NewIcon, so a host that rereads IconName finds the new name.
    refresh_symbolic_icon();
    emit_signal("NewIcon");
    return {};
  }

  Status set_icon_as_template(bool is_template) override {
    // An unchanged value returns early and sends no signal.
    if (settings_.icon_is_template == is_template) return {};
    settings_.icon_is_template = is_template;
    refresh_symbolic_icon();
    emit_signal("NewIcon");
    return {};
  }

  Status set_title(std::string title) override {
    settings_.title = std::move(title);
    emit_signal("NewTitle");
    return {};
  }

  Status set_tooltip(std::string tooltip) override {
    settings_.tooltip = std::move(tooltip);
    emit_signal("NewToolTip");
    return {};
  }

  Status set_visible(bool visible) override {
    if (settings_.visible == visible) return {};
    settings_.visible = visible;
    // NewStatus carries the new status itself, Active or Passive.
    emit_signal("NewStatus", g_variant_new("(s)", status()));
    return {};
  }

  Status set_show_menu_on_left_click(bool show) override {
    if (settings_.show_menu_on_left_click == show) return {};
    settings_.show_menu_on_left_click = show;
    // The protocol has no signal of its own for this one.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ItemIsMenu", g_variant_new_boolean(show));
    // The arguments are the interface, the changed properties and an empty list of invalidated
    // ones.
    emit_signal("PropertiesChanged",
                g_variant_new("(sa{sv}@as)", kItemInterface, &changed, g_variant_new_strv(nullptr, 0)),
                "org.freedesktop.DBus.Properties");
    return {};
  }

 private:
  // The bus name is requested only after both objects are exported, so a host that sees the name
  // finds the objects, and watchers are told last.
  Status start() {
    auto pixmap = icon_pixmap(settings_.icon);
    if (!pixmap) return pixmap.error();
    pixmap_ = std::move(pixmap.value());
    refresh_symbolic_icon();

    // Hosts look for an item at /StatusNotifierItem of its bus name. A second item on the same
    // connection cannot have that path too: it gets its own and registers by path instead.
    const std::string suffix = "/" + std::to_string(number_);
    auto menu = export_menu("/MenuBar");
    // /MenuBar is taken when another tray exports on the same connection; this tray then uses a
    // path of its own, such as /MenuBar/2 for tray 2.
    if (!menu) menu = export_menu("/MenuBar" + suffix);
    if (!menu) return menu.error();
    menu_ = std::move(menu.value());

    if (Status exported = export_item("/StatusNotifierItem"); !exported) {
      // Only the result of the second attempt is returned; the first attempt's error is dropped.
      if (Status again = export_item("/StatusNotifierItem" + suffix); !again) return again;
    }
    if (Status owned = request_name(bus_.get(), bus_name_); !owned) return owned;
    name_owned_ = true;
    // For example, a second tray on a shared connection sits at /StatusNotifierItem/2 and
    // registers that path instead of its bus name.
    const bool usual_path = item_path_ == "/StatusNotifierItem";
    registration_ =
        std::make_unique<WatcherRegistration>(bus_.get(), usual_path ? bus_name_ : item_path_);
    return {};
  }

  Result<std::unique_ptr<DbusMenuExport>> export_menu(const std::string& path) {
    // The callback captures `this`; that is sound because the export lives in menu_ and is reset
    // in the destructor while the tray is still whole.
    return DbusMenuExport::create(bus_.get(), path, settings_.menu, [this](const std::string& id) {
      if (callbacks_.menu_chosen) callbacks_.menu_chosen(id);
    });
  }

  Status export_item(const std::string& path) {
    // All trays share one vtable, and the user data tells them apart; there is no set_property
    // handler because every property is read-only.
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierTray::on_method_call, &StatusNotifierTray::on_get_property, nullptr, {}};
    GError* error = nullptr;
    // A failed attempt stores 0, which the destructor and emit_signal read as "not exported".
    item_registration_ = g_dbus_connection_register_object(
        bus_.get(), path.c_str(), item_interface_info(), &vtable, this, nullptr, &error);
    if (item_registration_ == 0) {
      std::string message = "cannot export the tray item at " + path + ": " + error->message;
      g_error_free(error);
      return make_error(std::move(message));
    }
    item_path_ = path;
    return {};
  }

  // Hosts that draw through the icon theme recolour "-symbolic" icons in the panel's foreground
  // colour; the others keep using the pixmap. Without a place to write it, the pixmap alone is
  // used.
  void write_symbolic_icon() {
    // g_mkdtemp replaces the XXXXXX with unique characters and creates the folder, which is
    // private to the user; if it fails there is no symbolic icon and IconName stays empty.
    GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), "shell-tray-icons-XXXXXX", nullptr));
    if (!g_mkdtemp(folder.get())) return;
    // icon_version_ increases on every write, so each file gets a different stem, for example
    // ...-2-1-symbolic followed by ...-2-2-symbolic.
    const std::string stem = icon_file_stem(settings_.id, number_, ++icon_version_);
    GCharPtr file(g_build_filename(folder.get(), (stem + ".svg").c_str(), nullptr));
    const std::string svg = symbolic_svg(settings_.icon);
    if (!g_file_set_contents(file.get(), svg.data(), static_cast<gssize>(svg.size()), nullptr)) {
      // Only the empty folder needs removing; the fields stay empty, so hosts see no theme path
      // and no name.
      g_rmdir(folder.get());
      return;
    }
    // These are set only once the file exists; remove_symbolic_icon relies on icon_folder_ to know
    // whether there is anything to delete.
    icon_folder_ = folder.get();
    icon_file_ = file.get();
    icon_name_ = stem;
  }

  void remove_symbolic_icon() {
    if (icon_folder_.empty()) return;
    g_unlink(icon_file_.c_str());
    g_rmdir(icon_folder_.c_str());
    icon_folder_.clear();
    icon_file_.clear();
    icon_name_.clear();
  }

  // Each icon gets a file of a new name: hosts cache icons by name.
  void refresh_symbolic_icon() {
    remove_symbolic_icon();
    // Non-template icons, and empty ones, leave IconName empty, so hosts fall back to the pixmap.
    if (settings_.icon_is_template && !settings_.icon.rgba.empty()) write_symbolic_icon();
  }

  const char* status() const { return settings_.visible ? "Active" : "Passive"; }

  // Takes `parameters` (floating or null).
  void emit_signal(const char* name, GVariant* parameters = nullptr,
                   const char* interface = kItemInterface) {
    // Signals raised before the item is exported, such as during start, are dropped; a floating
    // `parameters` is sunk and freed so it does not leak.
    if (item_registration_ == 0) {
      if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
      return;
    }
    // A null destination broadcasts the signal; the connection takes the floating parameters.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, item_path_.c_str(), interface, name,
                                  parameters, nullptr);
  }

  // Each host request is reported as a single Click event with the button released.
  void report(TrayIconEvent::Button button) {
    if (callbacks_.icon_event) {
      callbacks_.icon_event(TrayIconEvent{.kind = TrayIconEvent::Kind::Click,
                                          .button = button,
                                          .button_state = TrayIconEvent::ButtonState::Up});
    }
  }

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const std::string_view name(method);
    // Replied to first: a listener may take its time (or open a window) before it returns.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The host shows the exported menu itself on ContextMenu; Scroll means nothing here.
    if (name == "Activate") {
      tray->report(TrayIconEvent::Button::Left);
    } else if (name == "SecondaryActivate") {
      tray->report(TrayIconEvent::Button::Middle);
    } else if (name == "ContextMenu") {
      tray->report(TrayIconEvent::Button::Right);
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError** error, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    // repair_utf8 is applied because GVariant strings must be valid UTF-8, and the settings'
    // strings come in unchecked.
    if (name == "Id") return g_variant_new_string(repair_utf8(tray->settings_.id).c_str());
    if (name == "Title") return g_variant_new_string(repair_utf8(tray->settings_.title).c_str());
    if (name == "Status") return g_variant_new_string(tray->status());
    if (name == "WindowId") return g_variant_new_int32(0);
    // This is empty when no symbolic icon was written, matching the empty IconName.
    if (name == "IconThemePath") return g_variant_new_string(tray->icon_folder_.c_str());
    if (name == "IconName") return g_variant_new_string(tray->icon_name_.c_str());
    // GDBus consumes the value returned, so a new reference is handed over and pixmap_ keeps its
    // own.
    if (name == "IconPixmap") return g_variant_ref(tray->pixmap_.get());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      // The fields are icon name, icon pixmaps, title and description; the tooltip's text goes in
      // the title, and the other fields stay empty.
      return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(),
                           repair_utf8(tray->settings_.tooltip).c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(tray->settings_.show_menu_on_left_click);
    // The path is whichever of /MenuBar and /MenuBar/<n> the export ended up at.
    if (name == "Menu") return g_variant_new_object_path(tray->menu_->path().c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  GObjectPtr<GDBusConnection> bus_;
  bool own_connection_;
  TraySettings settings_;
  TrayCallbacks callbacks_;
  int number_;
  std::string bus_name_;
  // This stays empty until export_item succeeds, and after that it is the path that all signals
  // are emitted on.
  std::string item_path_;
  GVariantPtr pixmap_;
  std::string icon_folder_;
  std::string icon_file_;
  std::string icon_name_;
  int icon_version_ = 0;
  std::unique_ptr<DbusMenuExport> menu_;
  // 0 means the item object is not exported; the destructor, emit_signal and the NewStatus
  // farewell all check it.
  guint item_registration_ = 0;
  // Set only after RequestName succeeds, so the destructor releases only a name this tray actually
  // owns.
  bool name_owned_ = false;
  // Null until start has completed every earlier step.
  std::unique_ptr<WatcherRegistration> registration_;
};

}  // namespace

Result<std::shared_ptr<Tray>> make_status_notifier_tray(GDBusConnection* bus, TraySettings settings,
                                                        TrayCallbacks callbacks,
                                                        TrayConnection connection) {
  return StatusNotifierTray::create(bus, std::move(settings), std::move(callbacks), connection);
}

}  // namespace shell::gtk
