// A small StatusNotifier host for the tray tests: reads what a panel reads and does what a panel
// does, over the session bus, one command per run, answering in JSON on standard output.
//
//   sni_host items                      the watcher's registered items
//   sni_host props <item>               the item's StatusNotifierItem properties
//   sni_host layout <item>              {"revision": n, "layout": tree} of the item's menu
//   sni_host event <item> <id> [name]   sends Event(id, name or "clicked"); prints {"error": ...}
//   sni_host call <item> <method>       Activate, SecondaryActivate or ContextMenu at (0, 0)
//   sni_host watch <item> <count>       after each of `count` LayoutUpdated signals, the new layout
//
// <item> is what the watcher lists: a bus name, or a bus name followed by the object path.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

// Converts a GVariant by class. Basic numbers and booleans become JSON scalars; strings, object
// paths and signatures become JSON strings; a variant is unwrapped to its content. Every other
// class (arrays, tuples, dictionary entries, maybes) falls through to the container branch below.
json to_json(GVariant* value) {
  const GVariantClass cls = g_variant_classify(value);
  switch (cls) {
    case G_VARIANT_CLASS_BOOLEAN:
      // g_variant_get_boolean returns an integer gboolean, and the cast makes it a JSON true or
      // false rather than 0 or 1.
      return static_cast<bool>(g_variant_get_boolean(value));
    case G_VARIANT_CLASS_BYTE:
      return g_variant_get_byte(value);
    case G_VARIANT_CLASS_INT16:
      return g_variant_get_int16(value);
    case G_VARIANT_CLASS_UINT16:
      return g_variant_get_uint16(value);
    case G_VARIANT_CLASS_INT32:
      return g_variant_get_int32(value);
    case G_VARIANT_CLASS_UINT32:
      return g_variant_get_uint32(value);
    case G_VARIANT_CLASS_INT64:
      return g_variant_get_int64(value);
    case G_VARIANT_CLASS_UINT64:
      return g_variant_get_uint64(value);
    case G_VARIANT_CLASS_DOUBLE:
      return g_variant_get_double(value);
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
      return std::string(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_VARIANT: {
      // g_variant_get_variant returns a new reference, which is released once its content is
      // converted.
      GVariant* inner = g_variant_get_variant(value);
      json result = to_json(inner);
      g_variant_unref(inner);
      return result;
    }
    default:
      break;
  }
  // Only an array of string-keyed entries becomes a JSON object; everything else becomes an array.
  // Example: a{sv} holding ("label", <"Quit">) gives {"label": "Quit"}, while a tuple (1, "x")
  // gives [1, "x"].
  const bool dictionary = g_variant_is_of_type(value, G_VARIANT_TYPE("a{s*}"));
  json result = dictionary ? json::object() : json::array();
  const size_t count = g_variant_n_children(value);
  for (size_t i = 0; i < count; ++i) {
    GVariant* child = g_variant_get_child_value(value, i);
    if (dictionary) {
      GVariant* key = g_variant_get_child_value(child, 0);
      GVariant* entry = g_variant_get_child_value(child, 1);
      // A repeated key overwrites the earlier value, so the last entry wins.
      result[g_variant_get_string(key, nullptr)] = to_json(entry);
      g_variant_unref(key);
      g_variant_unref(entry);
    } else {
      result.push_back(to_json(child));
    }
    g_variant_unref(child);
  }
  return result;
}

// A dbusmenu layout node (ia{sv}av) as {"id", "props", "children"}.
json layout_node(GVariant* node) {
  GVariant* id = g_variant_get_child_value(node, 0);
  GVariant* props = g_variant_get_child_value(node, 1);
  GVariant* children = g_variant_get_child_value(node, 2);
  json result{
      {"id", g_variant_get_int32(id)}, {"props", to_json(props)}, {"children", json::array()}};
  g_variant_unref(id);
  // Each child is boxed in a variant (the av part), so it is unwrapped before the recursion; the
  // depth of the recursion follows the depth of the submenus.
  for (size_t i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    result["children"].push_back(layout_node(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return result;
}

struct Item {
  std::string name;
  std::string path = "/StatusNotifierItem";
};

// Text without a slash is a bare bus name with the default item path. Otherwise the path keeps its
// leading slash; example: ":1.42/tray/item" gives name ":1.42" and path "/tray/item".
Item parse_item(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return Item{text};
  return Item{text.substr(0, slash), text.substr(slash)};
}

// Session bus connection, opened in main before any helper runs.
GDBusConnection* bus = nullptr;

// Synchronous call with a 10-second timeout. Without error_name, a failure prints the method and
// the error text, then exits with status 2. With error_name, the text is stored there and nullptr
// is returned.
GVariant* call(const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, std::string* error_name = nullptr) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    // Prefers the remote D-Bus error name and falls back to the local message when there is none;
    // g_free of nullptr does nothing.
    char* remote = g_dbus_error_get_remote_error(error);
    const std::string text = remote ? remote : error->message;
    g_free(remote);
    g_error_free(error);
    if (error_name) {
      *error_name = text;
      return nullptr;
    }
    std::fprintf(stderr, "%s failed: %s\n", method, text.c_str());
    std::exit(2);
  }
  return reply;
}

// Reads the item's Menu property, the object path of its dbusmenu export; the variant in the (v)
// reply is read as a string.
std::string menu_path(const Item& item) {
  GVariant* reply = call(item.name, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string path = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return path;
}

json read_layout(const Item& item, const std::string& path) {
  // Parent id 0 is the menu root, and depth -1 asks for the whole tree; the empty property list
  // requests every property.
  GVariant* reply = call(item.name, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  // The reply is (u(ia{sv}av)): child 0 is the revision and child 1 the root node.
  GVariant* tree = g_variant_get_child_value(reply, 1);
  GVariant* revision = g_variant_get_child_value(reply, 0);
  json result{{"revision", g_variant_get_uint32(revision)}, {"layout", layout_node(tree)}};
  g_variant_unref(revision);
  g_variant_unref(tree);
  g_variant_unref(reply);
  return result;
}

void print(const json& value) {
  // Indent -1 keeps each value on one line, and invalid UTF-8 is replaced instead of throwing. The
  // flush lets a reader on a pipe see each line at once.
  std::printf("%s\n", value.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

int watch(const Item& item, int count) {
  // State lives in this stack frame, and the loop only returns after the callback quits it, so the
  // pointer given to the subscription stays valid for every delivered signal.
  struct State {
    Item item;
    std::string path;
    int left;
    GMainLoop* loop;
  } state{item, menu_path(item), count, g_main_loop_new(nullptr, FALSE)};
  // Matches LayoutUpdated from any sender, but only on the menu's object path.
  g_dbus_connection_signal_subscribe(
      bus, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", state.path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        auto* s = static_cast<State*>(data);
        // Each signal triggers a fresh GetLayout, and the signal's own arguments are added under
        // "signal".
        json line = read_layout(s->item, s->path);
        line["signal"] = to_json(parameters);
        print(line);
        if (--s->left == 0) g_main_loop_quit(s->loop);
      },
      &state, nullptr);
  // The match rule is in place once a round trip to the bus has been made.
  g_variant_unref(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetId", nullptr));
  // Printed only after the round trip above, so a reader that waits for this line knows the
  // subscription is active before the menu changes.
  print(json{{"watching", state.path}});
  g_main_loop_run(state.loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 2;
  }
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "items") {
    // The property reply is (v); child 0 is that variant, which to_json unwraps into the list of
    // registered item strings.
    GVariant* reply = call(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    GVariant* items = g_variant_get_child_value(reply, 0);
    print(to_json(items));
    g_variant_unref(items);
    g_variant_unref(reply);
    return 0;
  }
  // Every command other than "items" needs an <item> argument.
  if (argc < 3) {
    std::fprintf(stderr, "usage: sni_host items | props|layout|event|call|watch <item> ...\n");
    return 2;
  }
  const Item item = parse_item(argv[2]);
  if (command == "props") {
    GVariant* reply = call(item.name, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    GVariant* props = g_variant_get_child_value(reply, 0);
    print(to_json(props));
    g_variant_unref(props);
    g_variant_unref(reply);
  } else if (command == "layout") {
    print(read_layout(item, menu_path(item)));
  } else if (command == "event" && argc > 3) {
    // Passing `failure` turns a refused Event into printed output instead of an exit; an empty
    // "error" means the call succeeded.
    std::string failure;
    GVariant* reply =
        call(item.name, menu_path(item), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", std::atoi(argv[3]), argc > 4 ? argv[4] : "clicked",
                           g_variant_new_string(""), 0u),
             &failure);
    if (reply) g_variant_unref(reply);
    print(json{{"error", failure}});
  } else if (command == "call" && argc > 3) {
    // The method name comes straight from the command line; the (0, 0) arguments are the x and y
    // coordinates these methods take.
    GVariant* reply = call(item.name, item.path, "org.kde.StatusNotifierItem", argv[3],
                           g_variant_new("(ii)", 0, 0));
    g_variant_unref(reply);
    print(json{{"error", ""}});
  } else if (command == "watch" && argc > 3) {
    return watch(item, std::atoi(argv[3]));
  } else {
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
  }
  return 0;
}
