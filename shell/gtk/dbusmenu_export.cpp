/*
 * Serves one menu over D-Bus under the com.canonical.dbusmenu interface. create() registers this
 * object with the method and property callbacks, and on_method_call dispatches each request by
 * name to a member that answers from the current dbusmenu::Layout. set_menu() swaps in a new
 * layout, bumps the revision and emits LayoutUpdated. Ids sent by hosts are checked with
 * Layout::find before use, and an unknown id gets an InvalidArgs error. Clicks become choice
 * strings that reach the chosen callback only after the D-Bus reply has gone out, and the
 * whole-tree reply is cached in full_tree_ until the menu changes.
 */
#include "dbusmenu_export.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

namespace shell::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ia{s})" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process, as GDBus keeps a reference while exported.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Index 0 is the only interface the XML declares.
  return node->interfaces[0];
}

// Copies each element of an "as" value into a std::string; the borrowed "&s" pointers live only as
// long as the variant, so the caller may unref it as soon as this returns.
std::vector<std::string> string_list(GVariant* strings) {
  std::vector<std::string> result;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) result.emplace_back(text);
  return result;
}

// Collects the int32 elements of an "ai" value in order; an empty array gives an empty vector.
std::vector<int32_t> id_list(GVariant* ids) {
  std::vector<int32_t> result;
  GVariantIter iter;
  g_variant_iter_init(&iter, ids);
  int32_t id = 0;
  while (g_variant_iter_next(&iter, "i", &id)) result.push_back(id);
  return result;
}

// Answers the call with InvalidArgs naming the id; callers return straight after, since the reply
// consumes the invocation.
void return_unknown_id(GDBusMethodInvocation* invocation, int32_t id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu item with id %d", id);
}

}  // namespace

// The object is registered with itself as user data and no free function, so the registration must
// be removed before the object dies, which the destructor does. On failure the unique_ptr is
// dropped with registration_ still 0, so the destructor skips unregistering.
Result<std::unique_ptr<DbusMenuExport>> DbusMenuExport::create(GDBusConnection* connection,
                                                               std::string path, const Menu& menu,
                                                               ChosenCallback on_chosen) {
  auto exported = std::make_unique<DbusMenuExport>(Passkey{}, connection, std::move(path), menu,
                                                   std::move(on_chosen));
  // Static so it outlives every registration; the set_property slot is null because all four
  // properties are read-only.
  static const GDBusInterfaceVTable vtable = {
      &DbusMenuExport::on_method_call, &DbusMenuExport::on_get_property, nullptr, {}};
  GError* error = nullptr;
  exported->registration_ =
      g_dbus_connection_register_object(connection, exported->path_.c_str(), interface_info(),
                                        &vtable, exported.get(), nullptr, &error);
  // A zero id means registration failed and error is set, for example when the path is already
  // taken.
  if (exported->registration_ == 0) {
    std::string message =
        "cannot export the tray menu at " + exported->path_ + ": " + error->message;
    g_error_free(error);
    return make_error(std::move(message));
  }
  return exported;
}

// Takes its own reference on the connection. The first layout numbers items from 1; every later
// layout continues from next_id().
DbusMenuExport::DbusMenuExport(Passkey, GDBusConnection* connection, std::string path,
                               const Menu& menu, ChosenCallback on_chosen)
    : connection_(GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection)))),
      path_(std::move(path)),
      on_chosen_(std::move(on_chosen)),
      layout_(dbusmenu::Layout::build(menu, 1)) {}

DbusMenuExport::~DbusMenuExport() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

// Numbering continues from the old layout's next_id, so ids of the replaced menu no longer
// resolve: if the old menu used ids 1 to 5, the new one starts at 6 and a late click on 3 finds
// nothing. The cached full tree is dropped so the next full GetLayout rebuilds it from the new
// layout.
Status DbusMenuExport::set_menu(const Menu& menu) {
  layout_ = dbusmenu::Layout::build(menu, layout_.next_id());
  full_tree_.reset();
  // The revision goes out in the signal and in every later GetLayout reply, so a host can tell an
  // old tree from the new one.
  ++revision_;
  GError* error = nullptr;
  // A null destination broadcasts the signal; parent 0 says the tree changed from the root down.
  const gboolean sent =
      g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface,
                                    "LayoutUpdated", g_variant_new("(ui)", revision_, 0), &error);
  if (!sent) {
    // The new layout is in place; hosts that missed the signal read it when they next open the
    // menu.
    std::string message = std::string("cannot announce the new tray menu: ") + error->message;
    g_error_free(error);
    return make_error(std::move(message));
  }
  return {};
}

void DbusMenuExport::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer self) {
  auto* exported = static_cast<DbusMenuExport*>(self);
  // The path and interface arguments are not consulted; only this one interface is registered with
  // this callback.
  const std::string_view name(method);
  if (name == "GetLayout") {
    exported->get_layout(parameters, invocation);
  } else if (name == "GetGroupProperties") {
    exported->get_group_properties(parameters, invocation);
  } else if (name == "GetProperty") {
    exported->get_property(parameters, invocation);
  } else if (name == "Event") {
    exported->event(parameters, invocation);
  } else if (name == "EventGroup") {
    exported->event_group(parameters, invocation);
  } else if (name == "AboutToShow") {
    int32_t id = 0;
    g_variant_get(parameters, "(i)", &id);
    // Id 0 is the root and is always found.
    if (!exported->layout_.find(id)) return return_unknown_id(invocation, id);
    // The layout only changes with a whole new menu, which LayoutUpdated announces.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    exported->about_to_show_group(parameters, invocation);
  } else {
    // Any method name not in the introspection data fails with UnknownMethod.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

// No instance state is read, so the self pointer is unused. TextDirection follows GTK's default
// widget direction at the moment of the read.
GVariant* DbusMenuExport::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer) {
  const std::string_view name(property);
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") {
    return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl"
                                                                                       : "ltr");
  }
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // Any other name fails through the error out-parameter together with a null return.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void DbusMenuExport::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  int32_t parent = 0;
  // Depth -1 means the whole subtree; "@as" hands back a new reference to the names array, hence
  // the unref once it is copied.
  int32_t depth = -1;
  GVariant* names_value = nullptr;
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_value);
  const std::vector<std::string> names = string_list(names_value);
  g_variant_unref(names_value);

  GVariantPtr tree;
  // Only the plain full request (root, unlimited depth, no property filter) is cached; any other
  // combination builds a fresh tree each time. The cache keeps its own reference and the reply
  // takes another.
  if (parent == 0 && depth < 0 && names.empty()) {
    if (!full_tree_) full_tree_ = layout_.tree(0, -1, {});
    tree.reset(g_variant_ref(full_tree_.get()));
  } else {
    tree = layout_.tree(parent, depth, names);
  }
  // A null tree means the parent id is not in this layout.
  if (!tree) return return_unknown_id(invocation, parent);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", revision_, tree.get()));
}

// Unknown ids are skipped rather than failing the call, so a host asking about items of a replaced
// menu still gets the ones that exist.
void DbusMenuExport::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_value = nullptr;
  GVariant* names_value = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids_value, &names_value);
  std::vector<int32_t> ids = id_list(ids_value);
  const std::vector<std::string> names = string_list(names_value);
  g_variant_unref(ids_value);
  g_variant_unref(names_value);
  // No ids asks for every item.
  if (ids.empty()) {
    // Fills ids in node order, which includes the root id 0.
    for (const dbusmenu::Node& node : layout_.nodes()) ids.push_back(node.id);
  }

  GVariantBuilder result;
  g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
  for (int32_t id : ids) {
    const dbusmenu::Node* node = layout_.find(id);
    if (!node) continue;
    GVariantPtr props = dbusmenu::Layout::properties(*node, names);
    g_variant_builder_add(&result, "(i@a{sv})", id, props.get());
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

void DbusMenuExport::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  int32_t id = 0;
  const char* name = nullptr;
  // "&s" borrows the name from parameters, which stays alive for the whole call.
  g_variant_get(parameters, "(i&s)", &id, &name);
  const dbusmenu::Node* node = layout_.find(id);
  if (!node) return return_unknown_id(invocation, id);
  // Looks the single name up in the node's a{sv}; a missing property is an InvalidArgs error here,
  // whereas the group call just leaves it out.
  GVariantPtr value = own_variant(g_variant_lookup_value(node->properties.get(), name, nullptr));
  if (!value) {
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                 G_DBUS_ERROR_INVALID_ARGS,
                                                 "menu item %d has no property %s", id, name);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

// Any event id other than "clicked" gives nothing, as does an item missing from the layout or one
// whose node has no choice.
std::optional<std::string> DbusMenuExport::choice_for(int32_t item, const char* event_id) const {
  if (std::string_view(event_id) != "clicked") return std::nullopt;
  const dbusmenu::Node* node = layout_.find(item);
  return node ? node->choice : std::nullopt;
}

void DbusMenuExport::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  int32_t id = 0;
  const char* event_id = nullptr;
  // The variant data and the timestamp are skipped by passing null for them.
  g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
  if (!layout_.find(id)) return return_unknown_id(invocation, id);
  // Copied before replying: the listener may replace the menu, and with it this layout.
  const std::optional<std::string> choice = choice_for(id, event_id);
  // The empty reply goes out before the callback runs, so the callback sees the call already
  // answered.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (choice && on_chosen_) on_chosen_(*choice);
}

// Unknown ids are listed in idErrors instead of failing the whole batch. Choices are gathered
// during the walk and delivered only after the reply, in the order the events came.
void DbusMenuExport::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  std::vector<std::string> choices;
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  int32_t id = 0;
  const char* event_id = nullptr;
  // The "&s" pointers point into the iterated value, which stays alive until g_variant_iter_free.
  while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
    if (!layout_.find(id)) {
      g_variant_builder_add(&errors, "i", id);
    } else if (auto choice = choice_for(id, event_id)) {
      choices.push_back(std::move(*choice));
    }
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  // Each choice is an owned copy, so it stays valid even if a callback replaces the menu and its
  // layout.
  for (const std::string& choice : choices) {
    if (on_chosen_) on_chosen_(choice);
  }
}

// updatesNeeded is always empty, matching the FALSE that AboutToShow returns; only ids missing
// from the layout are reported, in idErrors.
void DbusMenuExport::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_value = nullptr;
  g_variant_get(parameters, "(@ai)", &ids_value);
  const std::vector<int32_t> ids = id_list(ids_value);
  g_variant_unref(ids_value);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  for (int32_t id : ids) {
    if (!layout_.find(id)) g_variant_builder_add(&errors, "i", id);
  }
  GVariantBuilder updates;
  g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

}  // namespace shell::gtk
