/*
 * Keeps one tray item registered with whichever StatusNotifierWatcher owns the watcher name. A
 * name watch calls on_appeared, which drops any earlier attempt and sends
 * RegisterStatusNotifierItem. on_reply then retries with doubling delays while the watcher is not
 * ready yet. cancel_pending clears the retry timer, the cancellable and the attempt count; it runs
 * when a watcher vanishes, when a new one appears, and on destruction.
 */
#include "status_notifier_registration.h"

namespace shell::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// A watcher owns its name a moment before it has exported its object: these answers mean
// "not ready yet", not "no".
bool not_ready_yet(const GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  GCharPtr name(g_dbus_error_get_remote_error(error));
  const std::string_view remote(name.get());
  return remote == "org.freedesktop.DBus.Error.UnknownMethod" ||
         remote == "org.freedesktop.DBus.Error.UnknownObject" ||
         remote == "org.freedesktop.DBus.Error.UnknownInterface" ||
         remote == "org.freedesktop.DBus.Error.ServiceUnknown";
}

}  // namespace

WatcherRegistration::WatcherRegistration(GDBusConnection* connection, std::string service)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), service_(std::move(service)) {
  // Calls "appeared" from the main loop right away when a watcher already runs.
  watch_ = g_bus_watch_name_on_connection(
      connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      &WatcherRegistration::on_appeared, &WatcherRegistration::on_vanished, this, nullptr);
}

WatcherRegistration::~WatcherRegistration() {
  // The watch is removed before anything is cancelled, so no appeared callback can start a new
  // call afterwards.
  g_bus_unwatch_name(watch_);
  cancel_pending();
}

void WatcherRegistration::cancel_pending() {
  if (retry_ != 0) g_source_remove(retry_);
  retry_ = 0;
  // Cancelling makes a pending on_reply finish with CANCELLED, and it returns without touching
  // `self`.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
  attempts_ = 0;
}

void WatcherRegistration::on_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  registration->cancel_pending();
  registration->send();
}

void WatcherRegistration::on_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<WatcherRegistration*>(self)->cancel_pending();
}

void WatcherRegistration::send() {
  ++attempts_;
  // One cancellable serves a first attempt and all its retries; it is replaced only after
  // cancel_pending has dropped it.
  if (!cancellable_) cancellable_ = adopt(g_cancellable_new());
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", service_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         &WatcherRegistration::on_reply, this);
}

void WatcherRegistration::on_reply(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    static_cast<WatcherRegistration*>(self)->attempts_ = 0;
    return;
  }
  // Cancelled means the registration is gone or a newer watcher took over: `self` may be freed.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool retry = !cancelled && not_ready_yet(error);
  g_error_free(error);
  if (cancelled) return;
  auto* registration = static_cast<WatcherRegistration*>(self);
  // Any other error, or kMaxAttempts tries, ends the attempts until a watcher appears again.
  if (!retry || registration->attempts_ >= kMaxAttempts) return;
  // attempts_ is at least 1 here, so the delays are kFirstRetryMs, then twice that, then four
  // times, and so on.
  const guint delay = kFirstRetryMs << (registration->attempts_ - 1);
  registration->retry_ = g_timeout_add(delay, &WatcherRegistration::on_retry, registration);
}

gboolean WatcherRegistration::on_retry(gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  // The id is cleared first because returning G_SOURCE_REMOVE ends the timer, and cancel_pending
  // must not remove it again.
  registration->retry_ = 0;
  registration->send();
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
