// A session bus of the test's own (a real dbus-daemon it starts and ends) and helpers that talk
// to it from the test's main loop, where the exported objects answer too.
#pragma once

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "gobject_ptr.h"
#include "gvariant_ptr.h"

namespace shell::gtk::testing {

class PrivateBus {
 public:
  PrivateBus() {
    GCharPtr folder(g_dir_make_tmp("tray-bus-XXXXXX", nullptr));
    folder_ = folder.get();
    config_ = folder_ + "/bus.conf";
    const std::string config =
        "<busconfig><type>session</type><listen>unix:dir=" + folder_ +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>";
    g_file_set_contents(config_.c_str(), config.c_str(), -1, nullptr);
    const std::string config_arg = "--config-file=" + config_;
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
            nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    address_ = line;
  }

  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
    g_unlink(config_.c_str());
    g_rmdir(folder_.c_str());
  }

  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

  // A new client connection; each test party (tray, host, watcher) has its own.
  GObjectPtr<GDBusConnection> connect() const {
    return adopt(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }

 private:
  std::string folder_;
  std::string config_;
  std::string address_;
  std::string error_;
  GPid pid_ = 0;
};

// Runs the main loop until `done` holds or five seconds have passed; returns `done()`.
inline bool run_until(const std::function<bool()>& done, guint timeout_ms = 5000) {
  bool expired = false;
  const guint timer = g_timeout_add(
      timeout_ms,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Lets the loop run for a while, for checks that something does not happen.
inline void settle(guint ms = 200) {
  run_until([] { return false; }, ms);
}

struct Reply {
  GVariantPtr value;
  std::string error;  // the remote error name, or the message
};

// A method call answered while the loop runs, so objects of this process can answer it.
inline Reply call(GDBusConnection* connection, const std::string& destination,
                  const std::string& path, const char* interface, const char* method,
                  GVariant* parameters) {
  struct State {
    bool done = false;
    Reply reply;
  } state;
  g_dbus_connection_call(
      connection, destination.c_str(), path.c_str(), interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        s->reply.value =
            own_variant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        if (error) {
          GCharPtr name(g_dbus_error_get_remote_error(error));
          s->reply.error = name ? name.get() : error->message;
          g_error_free(error);
        }
        s->done = true;
      },
      &state);
  run_until([&] { return state.done; }, 10000);
  return std::move(state.reply);
}

inline GVariantPtr get_property(GDBusConnection* connection, const std::string& destination,
                                const std::string& path, const char* interface, const char* name) {
  Reply reply = call(connection, destination, path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", interface, name));
  if (!reply.value) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.value.get(), "(v)", &value);
  return GVariantPtr(value);
}

inline std::string print(GVariant* value) {
  if (!value) return "(null)";
  GCharPtr text(g_variant_print(value, FALSE));
  return text.get();
}

}  // namespace shell::gtk::testing
