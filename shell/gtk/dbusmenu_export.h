// One menu exported as com.canonical.dbusmenu at an object path: the layout hosts read, the
// clicks they send back, and a whole new layout (with a new revision) on every replacement.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbusmenu_layout.h"
#include "gobject_ptr.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace shell::gtk {

class DbusMenuExport {
  struct Passkey {};

 public:
  using ChosenCallback = std::function<void(const std::string& id)>;

  // Fails when the path is already exported on `connection`.
  static Result<std::unique_ptr<DbusMenuExport>> create(GDBusConnection* connection,
                                                        std::string path, const Menu& menu,
                                                        ChosenCallback on_chosen);
  ~DbusMenuExport();
  DbusMenuExport(const DbusMenuExport&) = delete;
  DbusMenuExport& operator=(const DbusMenuExport&) = delete;

  // Puts `menu` in place of the current one and tells hosts with LayoutUpdated.
  Status set_menu(const Menu& menu);
  uint32_t revision() const { return revision_; }
  const std::string& path() const { return path_; }

  // Use create(); the key keeps construction there.
  DbusMenuExport(Passkey, GDBusConnection* connection, std::string path, const Menu& menu,
                 ChosenCallback on_chosen);

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  // The id to report for a "clicked" on `item`, if any.
  std::optional<std::string> choice_for(int32_t item, const char* event_id) const;

  GObjectPtr<GDBusConnection> connection_;
  std::string path_;
  ChosenCallback on_chosen_;
  guint registration_ = 0;
  dbusmenu::Layout layout_;
  uint32_t revision_ = 1;
  // The whole tree with every property, as nearly every host asks for it; built on first request.
  GVariantPtr full_tree_;
};

}  // namespace shell::gtk
