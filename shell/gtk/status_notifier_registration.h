// Keeps a StatusNotifierItem registered with org.kde.StatusNotifierWatcher: now if a watcher runs,
// and again each time one appears, so a panel started after the program still shows the item.
#pragma once

#include <gio/gio.h>

#include <string>

#include "gobject_ptr.h"

namespace shell::gtk {

class WatcherRegistration {
 public:
  // `service` is what the watcher is given: the item's bus name, or its object path.
  WatcherRegistration(GDBusConnection* connection, std::string service);
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

  // How often a watcher that owns its name but does not answer yet is asked again.
  static constexpr int kMaxAttempts = 8;
  static constexpr guint kFirstRetryMs = 50;

 private:
  static void on_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_reply(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_retry(gpointer self);

  void send();
  void cancel_pending();

  GObjectPtr<GDBusConnection> connection_;
  std::string service_;
  guint watch_ = 0;
  guint retry_ = 0;
  int attempts_ = 0;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace shell::gtk
