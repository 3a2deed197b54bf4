#include "status_notifier.h"

namespace shell::gtk {

Result<std::shared_ptr<Tray>> make_status_notifier_tray(GDBusConnection*, TraySettings, TrayCallbacks) {
  return make_error("tray items are not available yet");
}

}  // namespace shell::gtk
