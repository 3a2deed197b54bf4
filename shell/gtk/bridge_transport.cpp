/*
 * Carries calls between web pages and the shell over WebKit's script-message-with-reply channel,
 * keyed by view and by the nonce each document's relay chose. content_manager creates a View,
 * injects the relay into an isolated world along with the page-facing interface and extra page
 * scripts, and connects on_message; attach then hooks the load and destroy signals of the web view
 * with the same label. on_message either parks a "pull" request for channel traffic or wraps each
 * call in a GtkInvocation for the router, whose single answer goes through a ReplySink straight to
 * the page or into a BatchReply. Channels queue messages under the view's mutex from any thread
 * and post one flush to the main thread, which answers the parked pull. A committed load or a
 * destroyed web view drops every document, gives the view a new page id and reports the old one.
 */
#include "bridge_transport.h"

#include <nlohmann/json.hpp>

#include <atomic>

#include "shell/js_sources.h"

namespace shell::gtk {

// Lets a ReplyPtr give up its reference on the reply when it is dropped.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// One document (frame load) that made calls, known by the nonce its relay chose.
struct BridgeTransport::Document {
  PageId page = 0;  // the page that was current when the document first called
  ReplyPtr pull;  // the outstanding request that collects channel messages
  // Kept with pull so that flush can build the answer's JS string in the context of the request it
  // answers.
  GObjectPtr<JSCContext> context;
  std::string queued;  // "[id,message]" items joined by commas
  // Number of items in queued. send uses it to place commas and to enforce kMaxQueuedMessages; 0
  // means queued is empty.
  size_t queued_count = 0;
  // True while a flush is posted but has not yet run, so a burst of sends posts only one flush.
  bool flush_posted = false;
};

// Per-webview state. Signal handlers receive it as a raw pointer, invocations hold it shared, and
// channels hold it weakly.
struct BridgeTransport::View {
  BridgeTransport* transport;
  std::string label;
  PageId page = 0;  // main thread only
  // Main thread only, but channels ask whether their document lives from other threads.
  mutable std::mutex mutex;
  // Keyed by relay nonce; std::less<> lets lookups take other string types.
  std::map<std::string, Document, std::less<>> documents;

  bool has_document(const std::string& nonce) const {
    std::lock_guard lock(mutex);
    return documents.contains(nonce);
  }
};

namespace {

using View = BridgeTransport::View;

// Hands text back to the page as a JS string value created in context.
void return_string(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  // JSON text from the shell never holds a raw NUL: the serialiser escapes it.
  GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// Answers the collecting request of `nonce` with everything queued for it. Main thread.
void flush(View& view, const std::string& nonce) {
  // The reply, its context and the batch are moved out under the lock, so the page is answered
  // after the lock is released.
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  std::string batch;
  {
    std::lock_guard lock(view.mutex);
    auto found = view.documents.find(nonce);
    if (found == view.documents.end()) return;
    BridgeTransport::Document& document = found->second;
    // Cleared before the early returns, so any later send posts a fresh flush.
    document.flush_posted = false;
    // With no parked pull the queue waits, and the next pull in on_message flushes it.
    if (!document.pull || document.queued_count == 0) return;
    // Example: queued "[3,{}],[3,1]" becomes "[[3,{}],[3,1]]".
    batch = "[" + document.queued + "]";
    document.queued.clear();
    document.queued_count = 0;
    // Moving the pull out leaves the document without one, so the page must pull again to receive
    // more.
    reply = std::move(document.pull);
    // Takes its own reference, since a new pull may replace the document's context once the lock
    // is released.
    context = adopt(static_cast<JSCContext*>(g_object_ref(document.context.get())));
  }
  return_string(reply.get(), context.get(), batch);
}

// A channel named by an id in a call's body, bound to the document that made the call. It holds
// the view weakly, so it does not keep the view alive.
class GtkChannel final : public Channel {
 public:
  GtkChannel(MainThreadQueue& main_thread, std::weak_ptr<View> view, std::string nonce,
             std::string id)
      : main_thread_(main_thread),
        view_(std::move(view)),
        nonce_(std::move(nonce)),
        id_(std::move(id)) {}

  bool send(std::string json) override {
    auto view = view_.lock();
    if (!view || !view->has_document(nonce_)) return false;
    // Queued under the view's lock in the caller's order; flushed on the main thread.
    bool post_flush = false;
    {
      std::lock_guard lock(view->mutex);
      auto found = view->documents.find(nonce_);
      // Looked up again, because end_page may have removed the document between the two locks.
      if (found == view->documents.end()) return false;
      BridgeTransport::Document& document = found->second;
      // A full queue removes the whole document, its pull included, so this send and every later
      // one fail and is_open reports false.
      if (document.queued_count >= kMaxQueuedMessages) {
        view->documents.erase(found);
        return false;
      }
      if (document.queued_count > 0) document.queued += ',';
      // Both id_ and json are inserted raw: id_ is all digits and json must already be JSON.
      // Example: id 7 and {"a":1} add [7,{"a":1}], after a comma if items are already queued.
      document.queued += "[" + id_ + "," + json + "]";
      ++document.queued_count;
      if (!document.flush_posted) {
        document.flush_posted = true;
        post_flush = true;
      }
    }
    if (post_flush) {
      // Posted outside the lock. The task holds the view weakly and flush looks the document up by
      // nonce, so it does nothing once either is gone.
      main_thread_.post([weak = view_, nonce = nonce_] {
        if (auto alive = weak.lock()) flush(*alive, nonce);
      });
    }
    return true;
  }

  bool is_open() const override {
    auto view = view_.lock();
    return view && view->has_document(nonce_);
  }

 private:
  MainThreadQueue& main_thread_;
  std::weak_ptr<View> view_;
  std::string nonce_;
  std::string id_;
};

// Where an invocation's single answer goes, on the main thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(bool ok, const std::string& text) = 0;
};

// Straight back to the page's pending call.
class DirectReply final : public ReplySink {
 public:
  // Takes references on the reply and on the context, so the answer can be given after on_message
  // has returned.
  DirectReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(adopt(static_cast<JSCContext*>(g_object_ref(context)))) {}

  void deliver(bool ok, const std::string& text) override {
    if (ok) {
      return_string(reply_.get(), context_.get(), text);
    } else {
      // A failure reaches the page as an error message, not as JSON.
      webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    }
  }

 private:
  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

// The answers of calls the relay sent together, returned together once all are in, in order:
// [[1, value] or [0, "error"], ...].
class BatchReply {
 public:
  // remaining_ starts at size and each fill lowers it, so the combined answer goes out on the last
  // fill, whatever order the fills arrive in.
  BatchReply(WebKitScriptMessageReply* reply, JSCContext* context, size_t size)
      : direct_(reply, context), parts_(size), remaining_(size) {}

  void fill(size_t index, bool ok, const std::string& text) {
    // Success text is inserted raw and must already be JSON. Error text becomes a JSON string,
    // with invalid UTF-8 replaced rather than thrown on. Example: fill(1, false, "no") stores
    // [0,"no"].
    parts_[index] = ok ? "[1," + text + "]"
                       : "[0," +
                             nlohmann::json(text).dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace) +
                             "]";
    if (--remaining_ > 0) return;
    std::string all = "[";
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (i > 0) all += ',';
      all += parts_[i];
    }
    all += ']';
    direct_.deliver(true, all);
  }

 private:
  DirectReply direct_;
  std::vector<std::string> parts_;
  size_t remaining_;  // main thread only
};

// Puts one call's answer at its index in the shared BatchReply. Each slot holds the batch, so the
// batch lives until every slot is gone.
class BatchSlot final : public ReplySink {
 public:
  BatchSlot(std::shared_ptr<BatchReply> batch, size_t index)
      : batch_(std::move(batch)), index_(index) {}
  void deliver(bool ok, const std::string& text) override { batch_->fill(index_, ok, text); }

 private:
  std::shared_ptr<BatchReply> batch_;
  size_t index_;
};

// One page call as handed to the router. It may be answered from any thread, and the first of
// resolve, reject or destruction gives its only answer.
class GtkInvocation final : public Invocation {
 public:
  GtkInvocation(MainThreadQueue& main_thread, std::shared_ptr<View> view, PageId page,
                RelayedMessage message, InvocationBody body, std::unique_ptr<ReplySink> sink)
      : main_thread_(main_thread),
        view_(std::move(view)),
        page_(page),
        message_(std::move(message)),
        body_(std::move(body)),
        sink_(std::move(sink)) {}

  ~GtkInvocation() override {
    // Only the first of answer and this destructor to flip replied_ moves sink_ out and delivers.
    if (replied_.exchange(true)) return;
    // Never answered (a service kept it past the end of the loop): answer and release on the
    // main thread.
    deliver_on_main(std::move(sink_), false, "the call was dropped");
  }

  const std::string& command() const override { return message_.command; }
  const InvocationBody& body() const override { return body_; }
  const std::string& window_label() const override { return view_->label; }
  const std::string& webview_label() const override { return view_->label; }
  const std::string& origin() const override { return message_.origin; }
  const std::string& address() const override { return message_.address; }
  // The page id recorded when the document first called, so a call from a document that has since
  // ended keeps the old id.
  PageId page_id() const override { return page_; }

  void resolve(std::string json) override { answer(true, std::move(json)); }
  void reject(std::string error) override { answer(false, std::move(error)); }
  bool replied() const override { return replied_.load(); }

  std::shared_ptr<Channel> channel(std::string_view reference) override {
    const std::string id = channel_id(reference);
    // Returns null unless the reference names a channel. The channel is bound to this call's
    // nonce, so it closes when that document ends.
    if (id.empty()) return nullptr;
    return std::make_shared<GtkChannel>(main_thread_, view_, message_.nonce, id);
  }

 private:
  void answer(bool ok, std::string text) {
    if (replied_.exchange(true)) return;
    deliver_on_main(std::move(sink_), ok, std::move(text));
  }

  void deliver_on_main(std::unique_ptr<ReplySink> sink, bool ok, std::string text) {
    // On the main thread the sink answers at once; from other threads the answer is posted, since
    // sinks answer the page on the main thread.
    if (main_thread_.is_main_thread()) {
      sink->deliver(ok, text);
      return;
    }
    // Shared so the work can be copied into the queue; dropped unanswered once the loop has ended.
    std::shared_ptr<ReplySink> shared(std::move(sink));
    main_thread_.post([shared, ok, text = std::move(text)] { shared->deliver(ok, text); });
  }

  MainThreadQueue& main_thread_;
  std::shared_ptr<View> view_;
  PageId page_;
  RelayedMessage message_;
  InvocationBody body_;
  std::unique_ptr<ReplySink> sink_;
  std::atomic<bool> replied_{false};
};

InvocationBody decode_body(const std::string& kind, std::string text) {
  // Any kind but bytes keeps the text as a JSON body; bytes is base64-decoded into a byte vector.
  if (kind != "bytes") return JsonBody{std::move(text)};
  gsize length = 0;
  std::unique_ptr<guchar, GFreeDeleter> decoded(g_base64_decode(text.c_str(), &length));
  return BytesBody{std::vector<uint8_t>(decoded.get(), decoded.get() + length)};
}

// Gives the quoted, escaped form of the text, used to pass the label to the injected interface.
std::string json_string_literal(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

BridgeTransport::BridgeTransport(MainThreadQueue& main_thread, Router router, PageGone page_gone,
                                 std::vector<std::string> page_scripts)
    : main_thread_(main_thread),
      router_(std::move(router)),
      page_gone_(std::move(page_gone)),
      page_scripts_(std::move(page_scripts)) {}

BridgeTransport::~BridgeTransport() = default;

// Each call creates a new View with a fresh page id, and views_ keeps it so signal handlers can
// recover its shared owner.
GObjectPtr<WebKitUserContentManager> BridgeTransport::content_manager(const std::string& label) {
  auto manager = adopt(webkit_user_content_manager_new());
  auto view = std::make_shared<View>();
  view->transport = this;
  view->label = label;
  view->page = next_page_++;
  views_.push_back(view);

  std::string relay = js::k_bridge_world;
  const std::string placeholder = "__ORVU_HANDLER__";
  // Puts kBridgeHandler where the relay source names the placeholder; only the first occurrence is
  // replaced.
  relay.replace(relay.find(placeholder), placeholder.size(), kBridgeHandler);
  // Example: label "main" gives "(<k_orvu source>)("main");", which calls the interface source
  // with the label.
  const std::string interface =
      "(" + std::string(js::k_orvu) + ")(" + json_string_literal(label) + ");";

  // With a world name the script runs in that isolated world, otherwise in the page's world. Every
  // script is injected into all frames at document start, and our reference is dropped once the
  // manager has added it.
  const auto add = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(
                  source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
  };
  add(relay, kBridgeWorld);
  add(interface, nullptr);
  for (const std::string& script : page_scripts_) add(script, nullptr);

  // The ::orvu detail selects messages sent to that handler. The raw View pointer is passed, and
  // views_ keeps that View alive.
  g_signal_connect(manager.get(), "script-message-with-reply-received::orvu",
                   G_CALLBACK(on_message), view.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), kBridgeHandler, kBridgeWorld);
  return manager;
}

void BridgeTransport::attach(WebKitWebView* web_view, const std::string& label) {
  // Hooks the first view created with this label; an unknown label connects nothing.
  for (const auto& view : views_) {
    if (view->label == label) {
      g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), view.get());
      g_signal_connect(web_view, "destroy", G_CALLBACK(on_destroy), view.get());
      return;
    }
  }
}

void BridgeTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event,
                                      gpointer view_pointer) {
  // Only a committed load ends the page, because only then is the old document replaced.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* view = static_cast<View*>(view_pointer);
  view->transport->end_page(*view);
}

void BridgeTransport::on_destroy(WebKitWebView*, gpointer view_pointer) {
  auto* view = static_cast<View*>(view_pointer);
  view->transport->end_page(*view);
}

void BridgeTransport::end_page(View& view) {
  // Documents are swapped out under the lock and destroyed after it, so their pulls and contexts
  // are released without the mutex held.
  std::map<std::string, Document, std::less<>> gone;
  {
    std::lock_guard lock(view.mutex);
    gone.swap(view.documents);
  }
  // Dropping the collecting requests unanswered: their documents no longer exist.
  gone.clear();
  const PageId ended = view.page;
  // The new page id is assigned before page_gone_ runs, so any document that calls after this gets
  // the new id.
  view.page = next_page_++;
  if (page_gone_) page_gone_(ended);
}

gboolean BridgeTransport::on_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer view_pointer) {
  auto* raw_view = static_cast<View*>(view_pointer);
  BridgeTransport& transport = *raw_view->transport;
  std::shared_ptr<View> view;
  // Recovers the shared owner of the raw pointer so that invocations and channels can hold it.
  for (const auto& candidate : transport.views_) {
    if (candidate.get() == raw_view) view = candidate;
  }
  // Every path returns TRUE, telling WebKit that the reply is handled here, whether it is answered
  // now or later.
  if (!view || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto message = parse_relayed_message(text.get());
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().message.c_str());
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(value);

  // A pull carries no call. It parks the reply as the document's collecting request and creates
  // the document if this is its first message.
  if (message.value().kind == "pull") {
    bool ready = false;
    {
      std::lock_guard lock(view->mutex);
      Document& document = view->documents[message.value().nonce];
      // page 0 marks a document that operator[] has just created; it takes the view's current
      // page.
      if (document.page == 0) document.page = view->page;
      // A newer request replaces an older one; the older stays unanswered.
      document.pull.reset(webkit_script_message_reply_ref(reply));
      document.context = adopt(static_cast<JSCContext*>(g_object_ref(context)));
      ready = document.queued_count > 0;
    }
    // Messages queued while no pull was parked go out at once.
    if (ready) flush(*view, message.value().nonce);
    return TRUE;
  }

  PageId page = 0;
  {
    std::lock_guard lock(view->mutex);
    // A call also creates its document, so channel sends made for it can be queued.
    auto [document, added] = view->documents.try_emplace(message.value().nonce);
    if (added) document->second.page = view->page;
    page = document->second.page;
  }
  if (message.value().kind != "batch") {
    InvocationBody body = decode_body(message.value().kind, std::move(message.value().body));
    auto call = std::make_shared<GtkInvocation>(transport.main_thread_, view, page,
                                                std::move(message.value()), std::move(body),
                                                std::make_unique<DirectReply>(reply, context));
    transport.router_(call);
    return TRUE;
  }

  // Calls the page made together: [[kind, command, body], ...], answered together.
  const nlohmann::json entries = nlohmann::json::parse(message.value().body, nullptr, false);
  bool well_formed = entries.is_array() && !entries.empty();
  // When the body is not an array, the loop runs over an empty array, so entries are never read
  // from a non-array. Empty batches are rejected, and so are entries of kind pull or batch.
  for (const auto& entry : well_formed ? entries : nlohmann::json::array()) {
    well_formed = well_formed && entry.is_array() && entry.size() == 3 && entry[0].is_string() &&
                  entry[1].is_string() && entry[2].is_string() &&
                  (entry[0] == "json" || entry[0] == "bytes");
  }
  if (!well_formed) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  // One shared reply collects every answer, and each call gets the slot at its own index, so
  // answers come back in the order sent even when resolved out of order.
  auto batch = std::make_shared<BatchReply>(reply, context, entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each entry becomes its own call with the batch's nonce, origin and address. Its body is
    // decoded separately, so the struct's body stays empty.
    RelayedMessage single{message.value().nonce,
                          message.value().origin,
                          message.value().address,
                          entries[i][0].get<std::string>(),
                          entries[i][1].get<std::string>(),
                          {}};
    InvocationBody body = decode_body(single.kind, entries[i][2].get<std::string>());
    auto call =
        std::make_shared<GtkInvocation>(transport.main_thread_, view, page, std::move(single),
                                        std::move(body), std::make_unique<BatchSlot>(batch, i));
    transport.router_(call);
  }
  return TRUE;
}

}  // namespace shell::gtk
