// update_tray_task through to the new menu as a panel sees it: the host gets LayoutUpdated and
// reads the layout with GetLayout. Measured against a minimal dbusmenu export of the same menu,
// written here, which does nothing but build the tree and announce it: the floor.
//
// One private dbus-daemon; the tray on the main thread's loop, as in the program; the host on a
// thread of its own with its own connection. Rounds alternate ours and the floor.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.h"
#include "shell/testing/recording_app.h"
#include "status_notifier.h"
#include "tray/tray_menu.h"

namespace {

using Clock = std::chrono::steady_clock;
using shell::gtk::GObjectPtr;

// Each round makes 1000 changes on each side. The 100 warm-up changes per side come before all
// rounds and are not kept. Five rounds give five calls/s figures per side, whose median is
// reported, and 5000 pooled latencies per side.
constexpr int kRounds = 5;
constexpr int kChangesPerRound = 1000;
constexpr int kWarmup = 100;

// The recording backend with the real tray item in place of its recorded one.
class BenchApp : public shell::testing::RecordingApp {
 public:
  // Set by main once the tray exists; until then tray_by_id finds nothing.
  std::shared_ptr<shell::Tray> tray;
  // Hands out the tray only when its id equals the one asked for; any other id, or no tray yet,
  // yields nullptr.
  std::shared_ptr<shell::Tray> tray_by_id(std::string_view id) override {
    return tray && tray->id() == id ? tray : nullptr;
  }
};

// The floor: com.canonical.dbusmenu with GetLayout only, the "running" menu built straight into
// a GVariant on every change.
class MinimalMenu {
 public:
  // Registers the object at `path` during construction, with this instance as the user data of
  // every call, so the instance must outlive the registration, which is not removed here.
  MinimalMenu(GDBusConnection* connection, const char* path)
      : connection_(connection), path_(path) {
    // Parsed once and shared by every instance; node->interfaces[0] is the dbusmenu interface,
    // whose only method is GetLayout.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='com.canonical.dbusmenu'><method name='GetLayout'>"
        "<arg type='i' direction='in'/><arg type='i' direction='in'/><arg type='as' "
        "direction='in'/>"
        "<arg type='u' direction='out'/><arg type='(ia{sv}av)' "
        "direction='out'/></method></interface></node>",
        nullptr);
    // Only method_call is set, and the captureless lambda converts to the plain function pointer
    // the vtable needs. Whatever arguments arrive, it answers with the current revision and the
    // whole tree, not the subtree that was asked for.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* menu = static_cast<MinimalMenu*>(self);
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(u@(ia{sv}av))", menu->revision_, menu->tree_));
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection, path, node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
  }

  // Rebuilds the full tree before announcing it, so a GetLayout sent after the signal always sees
  // this change.
  void change(const std::string& title) {
    // Seven children: index 0 is the status line built from `status`, index 3 is a separator, and
    // the rest are fixed labels. The nullptr slots are never read.
    const char* labels[] = {nullptr, "Complete", "Interrupt", nullptr, "Show", "Reload", "Quit"};
    // Built with the same prefix bytes as the expected status in main, so both sides are checked
    // against one string.
    const std::string status = "\xE2\x96\xB6 " + title;
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (int i = 0; i < 7; ++i) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      // The separator carries only its type. Every other entry has a label and is enabled, except
      // the status line at index 0.
      if (i == 3) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&props, "{sv}", "label",
                              g_variant_new_string(i == 0 ? status.c_str() : labels[i]));
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(i != 0));
      }
      // Ids come from next_id_, which is never reset, so each change gives the seven children new
      // ids: the first change uses 1..7, the second 8..14. The nullptr for av gives each child an
      // empty children array.
      g_variant_builder_add(&children, "v",
                            g_variant_new("(ia{sv}av)", next_id_++, &props, nullptr));
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    // The root has id 0 and marks its children as a submenu.
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    // Drops the previous tree. ref_sink takes ownership of the new floating value, so it stays
    // alive between GetLayout calls.
    if (tree_) g_variant_unref(tree_);
    tree_ = g_variant_ref_sink(g_variant_new("(ia{sv}av)", 0, &root, &children));
    // The revision is bumped before the signal. The signal carries it with parent id 0, meaning
    // the whole tree changed.
    ++revision_;
    g_dbus_connection_emit_signal(connection_, nullptr, path_, "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
  }

 private:
  GDBusConnection* connection_;
  const char* path_;
  GVariant* tree_ = nullptr;
  uint32_t revision_ = 0;
  int32_t next_id_ = 1;
};

// The panel's side: on each LayoutUpdated from `sender` at `path`, GetLayout, then note the time
// and the status line it read.
class Host {
 public:
  // Starts run() on its own thread and blocks until that thread has subscribed to LayoutUpdated
  // and confirmed the subscription with the bus, so no change made after construction goes unseen.
  Host(std::string address, std::string sender, std::string path)
      : address_(std::move(address)), sender_(std::move(sender)), path_(std::move(path)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  // Quits the host thread's loop and waits for the thread, which then frees its connection, loop
  // and context.
  ~Host() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Incremented only after last_read_ns is stored, so a reader that sees a new count also sees
  // that read's time. measure waits on this count.
  std::atomic<int> reads{0};
  // Steady-clock nanoseconds, taken right after the GetLayout reply arrived.
  std::atomic<int64_t> last_read_ns{0};
  // Copied under the mutex because read_layout writes it on the host thread.
  std::string last_status() {
    std::lock_guard lock(mutex_);
    return last_status_;
  }

 private:
  void run() {
    // A context of the thread's own, pushed as thread default before the connection is made. The
    // connection's signal callbacks and sync calls then run on this thread, not on the main loop
    // where the tray lives.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A separate connection to the same private bus. It authenticates as a client and registers
    // with the bus, so it is a full peer with its own unique name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    connection_ = connection;
    // Matches only LayoutUpdated from `sender` at `path`. Both hosts share one sender, because the
    // tray and the floor use one connection, so the path is what tells them apart.
    g_dbus_connection_signal_subscribe(
        connection, sender_.c_str(), "com.canonical.dbusmenu", "LayoutUpdated", path_.c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer self) { static_cast<Host*>(self)->read_layout(); },
        this, nullptr);
    // A round trip puts the match rule in place before anyone changes the menu.
    g_variant_unref(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    {
      // ready_ is set under the mutex and only then signalled, so the waiting constructor cannot
      // miss the wakeup.
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    // Runs until the destructor quits the loop; the cleanup after it releases everything in
    // reverse order of creation.
    g_main_loop_run(loop_);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // A blocking call from the host thread. It can only be answered while the main thread iterates
  // its own context, which measure does while it waits.
  void read_layout() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, sender_.c_str(), path_.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Taken before parsing, so a latency covers signal, request and reply but not the decoding
    // below.
    const auto now = Clock::now().time_since_epoch();
    std::string status;
    if (reply) {
      GVariant* first = nullptr;
      // Skips the revision, root id and root properties, keeping only the root's children array.
      // With no reply, status stays empty.
      g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &first);
      // Child 0 is a variant holding (ia{sv}av), and its element 1 is the property dict whose
      // "label" is the status line. An empty menu leaves status empty.
      if (g_variant_n_children(first) > 0) {
        GVariant* boxed = g_variant_get_child_value(first, 0);
        GVariant* node = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(node, 1);
        const char* label = nullptr;
        if (g_variant_lookup(props, "label", "&s", &label)) status = label;
        g_variant_unref(props);
        g_variant_unref(node);
        g_variant_unref(boxed);
      }
      g_variant_unref(first);
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      last_status_ = std::move(status);
    }
    // On steady_clock's epoch, the same clock measure reads, so the two values can be subtracted.
    last_read_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    ++reads;
    // Wakes the main thread's default context, which may be blocked in g_main_context_iteration
    // with nothing else to do. Without it, the waiting loop in measure could keep sleeping after
    // the read.
    g_main_context_wakeup(nullptr);
  }

  std::string address_;
  std::string sender_;
  std::string path_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::string last_status_;
};

// calls_per_second covers the whole round; latencies_ms holds one value in milliseconds per
// change.
struct Round {
  double calls_per_second = 0;
  std::vector<double> latencies_ms;
};

// Makes `count` changes one after another, each waited for until the host has read it.
template <class Change>
Round measure(Host& host, int count, Change&& change) {
  Round round;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // Read before the change, so the wait ends on the read this change causes, not on an earlier
    // one.
    const int target = host.reads + 1;
    const auto before = Clock::now();
    change(i);
    while (host.reads < target) g_main_context_iteration(nullptr, TRUE);
    const int64_t before_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
    // Measured from just before the change call to the host's read: before at 1,000,000 ns and the
    // read at 1,850,000 ns give 0.85 ms.
    round.latencies_ms.push_back(static_cast<double>(host.last_read_ns - before_ns) / 1e6);
  }
  // Includes the waits, so this is completed changes per wall-clock second: 1000 changes in 0.4 s
  // give 2500.
  round.calls_per_second = count / std::chrono::duration<double>(Clock::now() - start).count();
  return round;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // Nearest-rank index floor(p·(n−1)) into the sorted copy. For 5000 latencies at p = 0.9, 0.9 ×
  // 4999 = 4499.1 picks index 4499; for five rates at p = 0.5 it picks index 2.
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace

int main() {
  // Each run has its own dbus-daemon; an empty address means it did not start.
  shell::gtk::testing::PrivateBus bus;
  if (bus.address().empty()) {
    std::fprintf(stderr, "dbus-daemon did not start: %s\n", bus.error().c_str());
    return 1;
  }
  GObjectPtr<GDBusConnection> connection = bus.connect();
  // Both exports sit on this connection, so its unique name is the sender each Host subscribes to.
  const std::string unique = g_dbus_connection_get_unique_name(connection.get());

  BenchApp app;
  // The tray starts from the idle menu; idle.value() assumes building it succeeded.
  auto idle = orvu::tray::build_tray_menu("idle", std::nullopt, std::nullopt);
  auto tray = shell::gtk::make_status_notifier_tray(
      connection.get(), shell::TraySettings{.id = "main-tray", .menu = idle.value()}, {});
  if (!tray) {
    std::fprintf(stderr, "%s\n", tray.error().message.c_str());
    return 1;
  }
  // Only from here on does app.tray_by_id answer with the tray.
  app.tray = tray.value();
  MinimalMenu floor(connection.get(), "/FloorMenu");

  // Both hosts are connected and subscribed before any change is made.
  Host ours_host(bus.address(), unique, "/MenuBar");
  Host floor_host(bus.address(), unique, "/FloorMenu");
  auto ours = [&](int i) {
    // Each change goes through the program's own update path, with the running state and a new
    // title; a failure is printed.
    const shell::Status updated =
        orvu::tray::update_tray_task(app, "running", "Task " + std::to_string(i), std::nullopt);
    if (!updated)
      std::fprintf(stderr, "update_tray_task failed: %s\n", updated.error().message.c_str());
  };
  auto minimal = [&](int i) { floor.change("Task " + std::to_string(i)); };

  // Warm-up results are discarded. They also advance next_id_ and the revisions, which the
  // measured rounds do not depend on.
  measure(ours_host, kWarmup, ours);
  measure(floor_host, kWarmup, minimal);
  std::vector<double> our_rates, floor_rates, our_latencies, floor_latencies;
  // Alternating the two sides within each round spreads any drift in the machine over both.
  for (int round = 0; round < kRounds; ++round) {
    Round a = measure(ours_host, kChangesPerRound, ours);
    Round b = measure(floor_host, kChangesPerRound, minimal);
    our_rates.push_back(a.calls_per_second);
    floor_rates.push_back(b.calls_per_second);
    our_latencies.insert(our_latencies.end(), a.latencies_ms.begin(), a.latencies_ms.end());
    floor_latencies.insert(floor_latencies.end(), b.latencies_ms.begin(), b.latencies_ms.end());
    std::printf("round %d: ours %.0f calls/s, floor %.0f calls/s\n", round + 1, a.calls_per_second,
                b.calls_per_second);
  }
  // The last change of every round uses index kChangesPerRound - 1, so after the final round both
  // hosts should have read "Task 999" with the same prefix. A mismatch fails the run.
  const std::string expected = "\xE2\x96\xB6 Task " + std::to_string(kChangesPerRound - 1);
  if (ours_host.last_status() != expected || floor_host.last_status() != expected) {
    std::fprintf(stderr, "the host read \"%s\" / \"%s\", not \"%s\"\n",
                 ours_host.last_status().c_str(), floor_host.last_status().c_str(),
                 expected.c_str());
    return 1;
  }

  // The rate is the median of the five per-round rates; the latency figures pool every change from
  // all rounds.
  const double our_rate = median(our_rates);
  const double floor_rate = median(floor_rates);
  const double our_median = median(our_latencies);
  std::printf("\n%-6s %10s %14s %14s\n", "", "calls/s", "median ms", "p90 ms");
  std::printf("%-6s %10.0f %14.3f %14.3f\n", "ours", our_rate, our_median,
              percentile(our_latencies, 0.9));
  std::printf("%-6s %10.0f %14.3f %14.3f\n", "floor", floor_rate, median(floor_latencies),
              percentile(floor_latencies, 0.9));
  // Above 1 when the floor is faster: a floor at 12000 calls/s against ours at 10000 gives 1.20,
  // still within the goal.
  const double ratio = floor_rate / our_rate;
  std::printf(
      "\nfloor / ours: %.2fx (goal <= 1.20x); median change-to-visible %.3f ms (goal < 5 ms): %s\n",
      ratio, our_median, ratio <= 1.2 && our_median < 5.0 ? "met" : "NOT met");
  // Drops the app's reference to the tray before the locals are torn down.
  app.tray.reset();
  return 0;
}
