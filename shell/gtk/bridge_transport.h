// The command bridge's transport in WebKitGTK: per web view a content manager whose message
// handler with reply lives only in a private script world, the relay and the global interface
// injected into every frame, calls turned into invocations, and channel messages carried back to
// the document that passed the channel, in order.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_message.h"
#include "gobject_ptr.h"
#include "main_thread.h"
#include "shell/invocation.h"

namespace shell::gtk {

inline constexpr const char* kBridgeWorld = "orvu-bridge";
inline constexpr const char* kBridgeHandler = "orvu";
// Messages queued for a document that stopped collecting them; past this it counts as gone.
inline constexpr size_t kMaxQueuedMessages = 10000;

class BridgeTransport {
 public:
  using Router = std::function<void(const std::shared_ptr<Invocation>&)>;
  // A page ended: a new main document replaced it or its web view was destroyed. Main thread.
  using PageGone = std::function<void(PageId)>;

  BridgeTransport(MainThreadQueue& main_thread, Router router, PageGone page_gone,
                  std::vector<std::string> page_scripts);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // The content manager for a new web view of this window label; pass it at construction.
  GObjectPtr<WebKitUserContentManager> content_manager(const std::string& label);
  // Follows the web view's loads: a new main document ends every document of the old page, and
  // the page itself.
  void attach(WebKitWebView* view, const std::string& label);

  struct Document;
  struct View;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer view);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer view);
  static void on_destroy(WebKitWebView*, gpointer view);
  void end_page(View& view);

  MainThreadQueue& main_thread_;
  Router router_;
  PageGone page_gone_;
  PageId next_page_ = 1;
  std::vector<std::string> page_scripts_;
  std::vector<std::shared_ptr<View>> views_;
};

}  // namespace shell::gtk
