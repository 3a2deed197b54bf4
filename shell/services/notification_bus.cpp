/*
 * Sends notifications to the desktop notification server over GDBus, connecting only when the
 * first call needs a bus and queueing work until the connection exists. A shared Core holds the
 * connection, the signal subscriptions, the unique name that now owns the server name and a
 * capabilities cache for that owner. The public methods capture only a weak_ptr to it, so answers
 * that arrive after the NotificationBus is gone reach nobody. with_connection runs work at once,
 * queues it while a connect is in flight, or starts the connect; connected() then calls ready() to
 * subscribe and watch the name, and finish_waiting() runs the queue with the connection, or with
 * null if the connect failed.
 */
#include "notification_bus.h"

#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace shell::services {
namespace {

// The well-known name, object path and interface of the freedesktop notification protocol; the
// signal subscriptions and the name watch use the same name.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Deleters that let unique_ptr release GLib objects, variants and errors on every return path,
// including the early returns in the reply callbacks.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Both "nobody owns the name" errors map to one readable message. Any other error is copied before
// the remote-error prefix is stripped, because the caller's error is const and still owned by its
// ErrorPtr.
std::string describe(const GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "no notification server is running on the session bus";
  }
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message;
}

}  // namespace

struct NotificationBus::Core {
  // Idle means no connection and no connect under way; Connecting means one was started and work
  // piles up in `waiting`; Ready means `connection` is set and work runs at once.
  enum class Link { Idle, Connecting, Ready };

  std::string address;
  NotificationBusEvents events;
  Link link = Link::Idle;
  ConnectionPtr connection;
  // Work queued while Connecting; it is drained once by finish_waiting, whether the connect
  // succeeded or not.
  std::vector<std::function<void(GDBusConnection*)>> waiting;
  // GLib ids for the two signal subscriptions, the name watch and the "closed" handler; 0 means
  // not registered, and disconnect only releases the nonzero ones.
  guint action_subscription = 0;
  guint closed_subscription = 0;
  guint watch = 0;
  gulong closed_handler = 0;
  // The unique name that owns kName now, empty while none does; signals from anyone else are
  // ignored, so no other client can fake a click.
  std::string owner;
  // Counts owner changes, so an answer from an earlier server is never cached for a later one.
  uint64_t generation = 0;
  // Empty until GetCapabilities answers under an unchanged generation; set_owner clears it, so
  // each server is asked once.
  std::optional<std::vector<std::string>> capabilities;

  // Unregisters every callback that was given this Core's raw pointer before the Core is freed.
  ~Core() { disconnect(); }

  // Does nothing without a connection. Afterwards link is Idle, so the next with_connection starts
  // a new connect. It leaves owner as it is; the "closed" handler clears that itself.
  void disconnect() {
    if (!connection) return;
    if (action_subscription)
      g_dbus_connection_signal_unsubscribe(connection.get(), action_subscription);
    if (closed_subscription)
      g_dbus_connection_signal_unsubscribe(connection.get(), closed_subscription);
    if (watch) g_bus_unwatch_name(watch);
    if (closed_handler) g_signal_handler_disconnect(connection.get(), closed_handler);
    action_subscription = closed_subscription = watch = 0;
    closed_handler = 0;
    connection.reset();
    link = Link::Idle;
  }

  // A repeated report of the same owner is ignored, so the generation and the cache survive it.
  // For example, a change from ":1.42" to "" on vanishing moves generation from 3 to 4, clears the
  // capabilities and calls server_changed.
  void set_owner(std::string name) {
    if (name == owner) return;
    owner = std::move(name);
    ++generation;
    capabilities.reset();
    if (events.server_changed) events.server_changed();
  }

  void ready(ConnectionPtr made);
  // The queue is swapped out before it runs, so work that calls with_connection again lands in a
  // fresh queue instead of the one being iterated. Each item gets null if the connect failed.
  void finish_waiting() {
    auto queued = std::exchange(waiting, {});
    for (auto& work : queued) work(connection.get());
  }
};

namespace {

using Reply = std::function<void(GVariant* value, const GError* error)>;

// Allocated per call and passed to GDBus as user data; the reply callback takes it back, so each
// call frees it exactly once.
struct PendingCall {
  std::weak_ptr<NotificationBus::Core> core;
  Reply done;
};

// An asynchronous call whose answer runs `done` on this thread, unless the bus went away first.
void call(const std::shared_ptr<NotificationBus::Core>& core, const char* destination,
          const char* path, const char* interface, const char* method, GVariant* parameters,
          const char* reply_type, Reply done) {
  auto pending = std::make_unique<PendingCall>(PendingCall{core, std::move(done)});
  // Passes the floating parameters variant into the call. GDBus checks the reply against
  // reply_type and turns a mismatch into an error. A timeout of -1 uses the default timeout.
  g_dbus_connection_call(
      core->connection.get(), destination, path, interface, method, parameters,
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> owned(static_cast<PendingCall*>(data));
        GError* raw = nullptr;
        VariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        ErrorPtr error(raw);
        // A failed call gives a null value and a set error; `done` runs only while the Core is
        // still alive.
        if (auto alive = owned->core.lock()) owned->done(value.get(), error.get());
      },
      pending.release());
}

// Addresses the notification server under its well-known name.
void call_server(const std::shared_ptr<NotificationBus::Core>& core, const char* method,
                 GVariant* parameters, const char* reply_type, Reply done) {
  call(core, kName, kPath, kInterface, method, parameters, reply_type, std::move(done));
}

// Addresses the message bus itself, for the name queries in server_available.
void call_daemon(const std::shared_ptr<NotificationBus::Core>& core, const char* method,
                 GVariant* parameters, const char* reply_type, Reply done) {
  call(core, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
       parameters, reply_type, std::move(done));
}

void on_signal(GDBusConnection* /*connection*/, const gchar* sender, const gchar* /*path*/,
               const gchar* /*interface*/, const gchar* signal, GVariant* parameters,
               gpointer data) {
  // `data` is the raw Core pointer given at subscription time; disconnect unsubscribes before the
  // Core is freed.
  auto* core = static_cast<NotificationBus::Core*>(data);
  if (core->owner.empty() || g_strcmp0(sender, core->owner.c_str()) != 0) return;
  // The type check comes before g_variant_get, which needs a matching format, so a malformed
  // signal is dropped instead.
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // "&s" borrows the string from `parameters`, so it is only valid for the duration of this
    // handler.
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (core->events.action_invoked) core->events.action_invoked(id, action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // The enum values equal the protocol numbers, so 1 to 4 cast directly; anything else, such as
    // 0 or 7, becomes Undefined.
    const auto known =
        reason >= 1 && reason <= 4 ? static_cast<CloseReason>(reason) : CloseReason::Undefined;
    if (core->events.closed) core->events.closed(id, known);
  }
}

}  // namespace

// The connection is stored before subscribing, because the subscriptions, the watch and the
// handler all register on it. Both signals share on_signal, and the member name is picked by which
// id slot is being filled.
void NotificationBus::Core::ready(ConnectionPtr made) {
  connection = std::move(made);
  link = Link::Ready;
  for (guint* subscription : {&action_subscription, &closed_subscription}) {
    *subscription = g_dbus_connection_signal_subscribe(
        connection.get(), kName, kInterface,
        subscription == &action_subscription ? "ActionInvoked" : "NotificationClosed", kPath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  }
  // Never starts a server: watching only tells who owns the name.
  watch = g_bus_watch_name_on_connection(
      connection.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* name_owner, gpointer data) {
        // name_owner is the unique name that now holds kName, the only sender on_signal accepts.
        static_cast<Core*>(data)->set_owner(name_owner);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        // No owner: on_signal drops every signal until a new owner appears.
        static_cast<Core*>(data)->set_owner("");
      },
      this, nullptr);
  // A private bus that goes away: the next call connects again.
  closed_handler =
      g_signal_connect(connection.get(), "closed",
                       G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                         // Releases every registration and the connection, then clears the owner
                         // so server_changed reports that the old ids are void.
                         auto* core = static_cast<Core*>(data);
                         core->disconnect();
                         core->set_owner("");
                       }),
                       this);
}

namespace {

// Holds only a weak reference, so a connect that finishes after the bus is destroyed releases the
// new connection through ConnectionPtr and does nothing else.
struct PendingConnect {
  std::weak_ptr<NotificationBus::Core> core;
};

// `session` picks the finish function that matches the start function used in with_connection.
void connected(GObject* /*source*/, GAsyncResult* result, gpointer data, bool session) {
  std::unique_ptr<PendingConnect> owned(static_cast<PendingConnect*>(data));
  GError* raw = nullptr;
  ConnectionPtr connection(session ? g_bus_get_finish(result, &raw)
                                   : g_dbus_connection_new_for_address_finish(result, &raw));
  ErrorPtr error(raw);
  auto core = owned->core.lock();
  if (!core) return;
  if (connection) {
    core->ready(std::move(connection));
  } else {
    // Without a bus every waiting call learns it now; a later call tries again.
    core->link = NotificationBus::Core::Link::Idle;
  }
  // Runs in both branches, so queued work always gets an answer, null on failure.
  core->finish_waiting();
}

// Runs `work` with the connection once there is one, or with null when the bus cannot be reached.
void with_connection(const std::shared_ptr<NotificationBus::Core>& core,
                     std::function<void(GDBusConnection*)> work) {
  // Once Ready, work runs synchronously within this call.
  if (core->link == NotificationBus::Core::Link::Ready) {
    work(core->connection.get());
    return;
  }
  core->waiting.push_back(std::move(work));
  // Only the first request made while Idle starts a connect; later ones just queue.
  if (core->link == NotificationBus::Core::Link::Connecting) return;
  core->link = NotificationBus::Core::Link::Connecting;
  // Ownership passes to GLib and is taken back in connected().
  auto pending = std::make_unique<PendingConnect>(PendingConnect{core}).release();
  // An empty address uses the shared session bus. Any other address opens a private connection
  // that authenticates and registers on the bus; registration gives it the bus name that
  // NameHasOwner and the name watch rely on.
  if (core->address.empty()) {
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          connected(source, result, data, true);
        },
        pending);
  } else {
    g_dbus_connection_new_for_address(
        core->address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          connected(source, result, data, false);
        },
        pending);
  }
}

constexpr const char* kNoBus = "no session bus to reach a notification server on";

}  // namespace

// Only stores the address and the callbacks; no connection is made here.
NotificationBus::NotificationBus(std::string address, NotificationBusEvents events)
    : core_(std::make_shared<Core>()) {
  core_->address = std::move(address);
  core_->events = std::move(events);
}

NotificationBus::~NotificationBus() = default;

void NotificationBus::server_available(std::function<void(bool)> done) {
  std::weak_ptr<Core> weak = core_;
  with_connection(core_, [weak, done = std::move(done)](GDBusConnection* connection) {
    auto core = weak.lock();
    // Without a connection the answer is false; when only the Core is gone, `done` is not called.
    if (!core || !connection) {
      if (!connection) done(false);
      return;
    }
    call_daemon(core, "NameHasOwner", g_variant_new("(s)", kName), "(b)",
                [weak, done](GVariant* owned, const GError*) {
                  gboolean has_owner = FALSE;
                  // A failed NameHasOwner leaves has_owner FALSE, so the activatable check still
                  // runs.
                  if (owned) g_variant_get(owned, "(b)", &has_owner);
                  auto alive = weak.lock();
                  if (has_owner || !alive) {
                    done(has_owner);
                    return;
                  }
                  // A bus that starts the server on the first call counts as having one.
                  call_daemon(alive, "ListActivatableNames", nullptr, "(as)",
                              [done](GVariant* names, const GError*) {
                                bool activatable = false;
                                if (names) {
                                  VariantPtr list(g_variant_get_child_value(names, 0));
                                  gsize count = 0;
                                  // g_variant_get_strv returns strings borrowed from the variant,
                                  // so only the array itself is freed.
                                  const gchar** all = g_variant_get_strv(list.get(), &count);
                                  for (gsize i = 0; i < count; ++i) {
                                    if (g_strcmp0(all[i], kName) == 0) activatable = true;
                                  }
                                  g_free(all);
                                }
                                // A failed ListActivatableNames counts as not activatable.
                                done(activatable);
                              });
                });
  });
}

void NotificationBus::capabilities(std::function<void(Result<std::vector<std::string>>)> done) {
  // The cache is used only while connected. A disconnect does not clear it by itself; the "closed"
  // handler's set_owner("") does that.
  if (core_->link == Core::Link::Ready && core_->capabilities) {
    done(*core_->capabilities);
    return;
  }
  std::weak_ptr<Core> weak = core_;
  with_connection(core_, [weak, done = std::move(done)](GDBusConnection* connection) {
    auto core = weak.lock();
    if (!core) return;
    if (!connection) {
      done(make_error(kNoBus));
      return;
    }
    // The generation is taken before the call. For example, if the owner changes from generation 2
    // to 3 before the reply, the caller still gets the names but they are not cached.
    const uint64_t generation = core->generation;
    call_server(core, "GetCapabilities", nullptr, "(as)",
                [weak, done, generation](GVariant* value, const GError* error) {
                  if (!value) {
                    done(make_error(describe(error)));
                    return;
                  }
                  VariantPtr list(g_variant_get_child_value(value, 0));
                  std::vector<std::string> names;
                  gsize count = 0;
                  const gchar** all = g_variant_get_strv(list.get(), &count);
                  names.assign(all, all + count);
                  g_free(all);
                  auto alive = weak.lock();
                  if (alive && alive->generation == generation) alive->capabilities = names;
                  done(std::move(names));
                });
  });
}

void NotificationBus::notify(const NotifyRequest& request,
                             std::function<void(Result<uint32_t>)> done) {
  std::weak_ptr<Core> weak = core_;
  with_connection(core_, [weak, request, done = std::move(done)](GDBusConnection* connection) {
    auto core = weak.lock();
    if (!core) return;
    if (!connection) {
      done(make_error(kNoBus));
      return;
    }
    // Actions go out as one flat string array of key, label pairs in request order.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const std::string& text : request.actions) {
      g_variant_builder_add(&actions, "s", text.c_str());
    }
    // Each hint is added only when set, so an empty request sends an empty map.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!request.sound_name.empty()) {
      g_variant_builder_add(&hints, "{sv}", "sound-name",
                            g_variant_new_string(request.sound_name.c_str()));
    }
    if (request.suppress_sound) {
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    // Argument order follows Notify: app name, replaces id, icon, summary, body, actions, hints,
    // and -1 for the server's default expiry. Each builder is ended by g_variant_new.
    GVariant* parameters = g_variant_new(
        "(susssasa{sv}i)", request.app_name.c_str(), request.replaces_id, request.icon.c_str(),
        request.summary.c_str(), request.body.c_str(), &actions, &hints, -1);
    call_server(core, "Notify", parameters, "(u)", [done](GVariant* value, const GError* error) {
      if (!value) {
        done(make_error(describe(error)));
        return;
      }
      guint32 id = 0;
      g_variant_get(value, "(u)", &id);
      done(static_cast<uint32_t>(id));
    });
  });
}

// CloseNotification returns nothing, so success is an empty Status.
void NotificationBus::close(uint32_t id, std::function<void(Status)> done) {
  std::weak_ptr<Core> weak = core_;
  with_connection(core_, [weak, id, done = std::move(done)](GDBusConnection* connection) {
    auto core = weak.lock();
    if (!core) return;
    if (!connection) {
      done(make_error(kNoBus));
      return;
    }
    call_server(core, "CloseNotification", g_variant_new("(u)", id), "()",
                [done](GVariant* value, const GError* error) {
                  if (!value) {
                    done(make_error(describe(error)));
                    return;
                  }
                  done({});
                });
  });
}

}  // namespace shell::services
