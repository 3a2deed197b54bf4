/*
 * Opens URLs with the desktop's default handler and shows files in the file manager, and exposes
 * both to page calls named open_url and reveal_item_in_dir. handle_command parses the call body
 * and checks its arguments. For open_url it passes the address through settings_.allow_url and
 * then settings_.launch, which the constructor defaults to launch_default_handler.
 * reveal_item_in_dir goes straight to reveal_in_file_manager, which tries the FileManager1 D-Bus
 * interface and otherwise opens the parent folder. Each handled call is either resolved with null
 * or rejected with an error message.
 */
#include "shell/services/opener.h"

#include <gio/gio.h>

#include <memory>

#include "shell/call_json.h"
#include "shell/js_sources.h"

namespace shell::services {
namespace {

// Deleter that lets a unique_ptr own a GError returned through an out parameter, so it is freed on
// every return path.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Deleter for strings that GLib allocates and the caller must release with g_free.
struct GFreeChars {
  void operator()(gchar* text) const { g_free(text); }
};
using CharsPtr = std::unique_ptr<gchar, GFreeChars>;

}  // namespace

Status launch_default_handler(const std::string& address) {
  GError* raw = nullptr;
  // No launch context is passed. On failure GLib may set raw, which the ErrorPtr then owns; if it
  // stays unset, the message says "unknown error".
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return make_error("Failed to open url " + address + ": " +
                      (error ? error->message : "unknown error"));
  }
  return {};
}

Status reveal_in_file_manager(const std::string& path) {
  GError* raw = nullptr;
  // GLib converts only absolute paths, so a relative path fails here. The fallback text covers a
  // failure that leaves raw unset.
  CharsPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  if (!uri) {
    ErrorPtr error(raw);
    return make_error("Failed to reveal " + path + ": " +
                      (error ? error->message : "not an absolute path"));
  }
  // The URI is built before the existence check, so a relative path reports the conversion error
  // rather than "no such file".
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    return make_error("Failed to reveal " + path + ": no such file");
  // Errors from getting the bus and from the call are discarded, so any failure here falls through
  // to opening the parent folder.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const gchar* uris[] = {uri.get(), nullptr};
    // ShowItems takes the URI list and an empty startup id. NO_AUTO_START keeps D-Bus from
    // launching a file manager that is not already running, and the call waits up to 5000 ms.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (answer) {
      g_variant_unref(answer);
      return {};
    }
  }
  CharsPtr folder(g_path_get_dirname(path.c_str()));
  CharsPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (!folder_uri) return make_error("Failed to reveal " + path);
  return launch_default_handler(folder_uri.get());
}

OpenerService::OpenerService(OpenerSettings settings) : settings_(std::move(settings)) {
  // Only launch gets a default. allow_url is left empty, and handle_command then rejects every
  // open_url.
  if (!settings_.launch) settings_.launch = launch_default_handler;
}

std::string OpenerService::page_script() const {
  return settings_.intercept_links ? js::k_open_links : "";
}

bool OpenerService::handle_command(App& /*app*/, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  // The service part of the key is not checked. Returning false leaves the call to other handlers,
  // while every true return below has already replied.
  if (!split_command_key(call->command(), service, command)) return false;
  if (command != "open_url" && command != "reveal_item_in_dir") return false;
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // Argument lookup depends on whether the body is raw bytes, so the helpers are told which kind
  // the call carried.
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  if (command == "open_url") {
    auto url = required_arg(body.value(), bytes, command, "url", ArgKind::String);
    if (!url) {
      call->reject(url.error().message);
      return true;
    }
    // A present "with" must be a string, or the call is rejected.
    auto with = optional_arg(body.value(), bytes, command, "with", ArgKind::String);
    if (!with) {
      call->reject(with.error().message);
      return true;
    }
    const std::string address = url.value().get<std::string>();
    if (!settings_.allow_url) {
      call->reject("Not allowed to open url " + address);
      return true;
    }
    // The policy runs before launch, so a refused address is never opened and the call is rejected
    // with the policy's message.
    if (Status allowed = settings_.allow_url(address); !allowed) {
      call->reject(allowed.error().message);
      return true;
    }
    if (Status opened = settings_.launch(address); !opened) {
      call->reject(opened.error().message);
      return true;
    }
    call->resolve("null");
    return true;
  }
  auto path = required_arg(body.value(), bytes, command, "path", ArgKind::String);
  if (!path) {
    call->reject(path.error().message);
    return true;
  }
  // Revealing does not go through allow_url or settings_.launch.
  if (Status revealed = reveal_in_file_manager(path.value().get<std::string>()); !revealed) {
    call->reject(revealed.error().message);
    return true;
  }
  call->resolve("null");
  return true;
}

}  // namespace shell::services
