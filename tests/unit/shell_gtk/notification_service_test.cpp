// The notification service against a real notification server (dunst) on a private bus and its
// own X display. dunst runs a script for every notification it shows, which logs what arrived,
// and its context menu picks the button named in a file, as a user choosing it would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "private_bus.h"
#include "shell/services/notification.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell::services {
namespace {

using gtk::testing::PrivateBus;
using gtk::testing::settle;
using nlohmann::json;
using shell::testing::FakeInvocation;

// Well-known bus name of the notification server; the tests poll its owner to know when the server
// is up or gone, and the spoofed signals use it as their interface.
constexpr const char* kName = "org.freedesktop.Notifications";

// Reads the whole file. A file that does not exist yet yields an empty string, so shown() returns
// no entries before the first notification has been logged.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before chmod
// runs and before any child reads it. The scripts need mode 0755 because the server runs them by
// path through their shebang line.
void write_text(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path) << text;
  if (executable) chmod(path.c_str(), 0755);
}

// Waits for `done` while the loop runs, looking again every 20 ms: some of what the tests wait for
// (dunst's log, a child's exit) wakes no source of this loop.
bool run_until(const std::function<bool()>& done, guint timeout_ms = 5000) {
  // A no-op repeating source: the shared run_until blocks in g_main_context_iteration, and this
  // wakes it at least every 20 ms so `done` is checked again even when nothing else fires.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool met = gtk::testing::run_until(done, timeout_ms);
  // Removed so the ticking stops once the wait is over and does not wake later waits.
  g_source_remove(tick);
  return met;
}

// Xvfb and dunst end with the test process even when it is killed before its destructors run.
void end_with_parent(gpointer /*data*/) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// A pid of 0 or less means not started or already ended, so calling this twice (stop_server, then
// the destructor) does nothing the second time. waitpid reaps the child, which was spawned with
// G_SPAWN_DO_NOT_REAP_CHILD, and the pid is reset to 0.
void end_process(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  pid = 0;
}

// Xvfb, a private bus and dunst configured to log every notification and never expire one.
class Desktop {
 public:
  // X starts first so display_ is known before env_ is built. bus_ is a member and is constructed
  // before this body runs, so its address is ready too. The config goes under config/dunst because
  // XDG_CONFIG_HOME points the server at folder_/config.
  Desktop() {
    gtk::GCharPtr folder(g_dir_make_tmp("notification-test-XXXXXX", nullptr));
    folder_ = folder.get();
    start_x();
    const std::string config = folder_ + "/config/dunst";
    g_mkdir_with_parents(config.c_str(), 0700);
    // A timeout of 0 for every urgency keeps each notification on screen until it is closed. The
    // [log] rule matches every summary and runs log.py, and dmenu makes pick.py the context menu's
    // chooser.
    write_text(config + "/dunstrc",
               "[global]\ndmenu = " + folder_ +
                   "/pick.py\n"
                   "[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n"
                   "[urgency_critical]\ntimeout = 0\n"
                   "[log]\nsummary = \"*\"\nscript = " +
                   folder_ + "/log.py\n");
    // The script appends one JSON line per notification: the server's own id from DUNST_ID, plus
    // app, title, body and icon from its arguments. The log path is written into it as a JSON
    // string, which also reads as a quoted Python string.
    write_text(
        folder_ + "/log.py",
        "#!/usr/bin/python3\nimport json, os, sys\n"
        "with open(" +
            json(log_path()).dump() +
            ", 'a') as log:\n"
            "    log.write(json.dumps({'id': int(os.environ['DUNST_ID']), 'app': sys.argv[1],\n"
            "        'title': sys.argv[2], 'body': sys.argv[3], 'icon': sys.argv[4]}) + '\\n')\n",
        true);
    // The context menu's chooser: the first line holding the text in pick.txt.
    write_text(folder_ + "/pick.py",
               "#!/usr/bin/python3\nimport sys\n"
               "want = open(" +
                   json(folder_ + "/pick.txt").dump() +
                   ").read()\n"
                   "print(next((l for l in sys.stdin.read().splitlines() if want in l), ''))\n",
               true);
    // The children see only these variables: the private X display, the private bus, a HOME and
    // config folder inside the temp folder, and a fixed PATH.
    env_ = {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "HOME=" + folder_,
            "XDG_CONFIG_HOME=" + folder_ + "/config", "PATH=/usr/bin:/bin"};
  }

  // The server ends before X because it is a client of that display. bus_ is destroyed after this
  // body, so the bus outlives the server.
  ~Desktop() {
    end_process(dunst_);
    end_process(x_);
    gtk::GCharPtr command(g_strdup_printf("rm -rf '%s'", folder_.c_str()));
    (void)system(command.get());
  }

  // Empty unless dbus-daemon could not be started.
  const std::string& error() const { return bus_.error(); }
  const std::string& bus_address() const { return bus_.address(); }
  const PrivateBus& bus() const { return bus_; }
  // Shared by log.py, which writes to this path, and by shown(), which reads it back.
  std::string log_path() const { return folder_ + "/log.jsonl"; }

  // What dunst showed, in order, one object per notification.
  std::vector<json> shown() const {
    // The log is read again on every call, so the polling loops in the tests see new lines as the
    // script appends them.
    std::vector<json> entries;
    std::istringstream lines(read_text(log_path()));
    for (std::string line; std::getline(lines, line);) entries.push_back(json::parse(line));
    return entries;
  }

  // The last one shown with this title; null when none was.
  json shown_titled(const std::string& title) const {
    // Later entries overwrite earlier ones, so the last match wins. When nothing matches, the
    // result stays a null json.
    json found;
    for (const json& entry : shown()) {
      if (entry["title"] == title) found = entry;
    }
    return found;
  }

  // Returns false if the spawn fails or if the name has no owner within run_until's 5 s. Until it
  // returns true, the service under test could not find a server.
  bool start_server() {
    std::vector<const char*> argv = {"dunst", nullptr};
    if (!spawn(argv, &dunst_)) return false;
    auto connection = bus_.connect();
    return run_until([&] { return has_owner(connection.get()); });
  }

  // Waits until the name is released, so the next command already sees no server.
  void stop_server() {
    end_process(dunst_);
    auto connection = bus_.connect();
    run_until([&] { return !has_owner(connection.get()); });
  }

  // Chooses the button whose menu line holds `text`, through dunst's own context menu.
  void choose(const std::string& text) {
    write_text(folder_ + "/pick.txt", text);
    std::vector<const char*> argv = {"dunstctl", "context", nullptr};
    GPid pid = 0;
    spawn(argv, &pid, G_SPAWN_DO_NOT_REAP_CHILD);
    int status = 0;
    // dunstctl only hands the request over; the loop keeps turning meanwhile.
    run_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    g_spawn_close_pid(pid);
  }

 private:
  // A failed call leaves `owned` FALSE, so an unreachable bus counts as no owner.
  static bool has_owner(GDBusConnection* connection) {
    auto reply =
        gtk::testing::call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName));
    gboolean owned = FALSE;
    if (reply.value) g_variant_get(reply.value.get(), "(b)", &owned);
    return owned;
  }

  // envp points into env_, which outlives the call. end_with_parent runs in the child before exec.
  // `extra` is added to flags that already keep the child unreaped and discard its output.
  bool spawn(std::vector<const char*>& argv, GPid* pid,
             GSpawnFlags extra = static_cast<GSpawnFlags>(0)) {
    std::vector<const char*> envp;
    for (const std::string& entry : env_) envp.push_back(entry.c_str());
    envp.push_back(nullptr);
    return g_spawn_async(
        nullptr, const_cast<char**>(argv.data()), const_cast<char**>(envp.data()),
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL | extra),
        end_with_parent, nullptr, pid, nullptr);
  }

  // -displayfd makes Xvfb pick a free display and write its number, ending in a newline, to the
  // pipe; for example "99\n" gives ":99". Leaving descriptors open lets Xvfb inherit the write
  // end. The parent closes its own copy so the read ends if Xvfb exits without writing. If pipe
  // fails, display_ stays empty.
  void start_x() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),    "-nolisten", "tcp",
                          "-screen", "0",          "1024x768x24", nullptr};
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                           G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                           G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                  end_with_parent, nullptr, &x_, nullptr);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    display_ = ":" + number;
  }

  // Temporary folder holding the config, scripts, log and pick file; it is removed in the
  // destructor.
  std::string folder_;
  std::string display_;
  PrivateBus bus_;
  std::vector<std::string> env_;
  // Child pids, 0 while not running.
  GPid x_ = 0;
  GPid dunst_ = 0;
};

// Members are destroyed in reverse order, so service_ goes first while the server and bus still
// run, and desktop_ goes last.
class NotificationOnBus : public ::testing::Test {
 protected:
  // The service is created only after the server owns its name. A failed ASSERT here stops the
  // test before any command is sent.
  void SetUp() override {
    ASSERT_FALSE(desktop_.bus_address().empty()) << desktop_.error();
    ASSERT_TRUE(desktop_.start_server()) << "dunst did not take " << kName;
    service_ = std::make_unique<NotificationService>(
        NotificationSettings{.bus_address = desktop_.bus_address(), .app_name = "Planner"});
  }

  // A call from `page`, answered while the loop runs.
  std::shared_ptr<FakeInvocation> call(const std::string& command, json args = json::object(),
                                       PageId page = 1) {
    auto invocation =
        std::make_shared<FakeInvocation>("plugin:notification|" + command, args.dump());
    invocation->page = page;
    EXPECT_TRUE(service_->handle_command(app_, invocation)) << command;
    EXPECT_TRUE(run_until([&] { return invocation->replied(); }, 10000)) << command;
    return invocation;
  }

  // Returns a null json when the command failed, so the caller's comparison fails instead of
  // throwing.
  json value(const std::shared_ptr<FakeInvocation>& invocation) {
    EXPECT_TRUE(invocation->value) << invocation->error.value_or("");
    return invocation->value ? json::parse(*invocation->value) : json();
  }

  // A listener of `event`; its channel records what the page would get.
  std::shared_ptr<shell::testing::RecordingChannel> listen(const std::string& event,
                                                           PageId page = 1) {
    // A "null" value means the listener was accepted. The first channel recorded on the invocation
    // is where the service sends this event.
    auto invocation = call("register_listener",
                           {{"event", event}, {"handler", "__orvu_channel__:" + event}}, page);
    EXPECT_EQ(invocation->value, "null") << invocation->error.value_or("");
    return invocation->channels.begin()->second;
  }

  // Each message the channel recorded is one JSON document.
  static std::vector<json> messages(const shell::testing::RecordingChannel& channel) {
    std::vector<json> parsed;
    for (const std::string& text : channel.messages) parsed.push_back(json::parse(text));
    return parsed;
  }

  // Action types belong to a page, which is why the page test registers the "reminder" buttons for
  // each page.
  void register_reminder_buttons(PageId page = 1) {
    auto types = call(
        "register_action_types",
        {{"types",
          {{{"id", "reminder"},
            {"actions",
             {{{"id", "done"}, {"title", "Done"}}, {{"id", "snooze"}, {"title", "Snooze"}}}}}}}},
        page);
    ASSERT_EQ(types->value, "null") << types->error.value_or("");
  }

  Desktop desktop_;
  shell::testing::RecordingApp app_;
  std::unique_ptr<NotificationService> service_;
};

// Checks the fields reaching the server, replacement by id, and the service's own view of active
// notifications.
TEST_F(NotificationOnBus, ANotificationReachesTheServerAndTheSameIdReplacesIt) {
  const json first = value(call("notify", {{"options",
                                            {{"id", 7},
                                             {"title", "Write the summary"},
                                             {"body", "Due at 15:00"},
                                             {"icon", "/usr/share/pixmaps/debian-logo.png"}}}}));
  EXPECT_EQ(first, 7);
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 1; }));
  const json shown = desktop_.shown()[0];
  EXPECT_EQ(shown["title"], "Write the summary");
  EXPECT_EQ(shown["body"], "Due at 15:00");
  EXPECT_EQ(shown["app"], "Planner");
  EXPECT_EQ(shown["icon"], "file:///usr/share/pixmaps/debian-logo.png");

  // An id of the page's own choice comes back; a missing one is chosen and never clashes.
  EXPECT_EQ(
      value(call("show", {{"options", {{"title", "Plan tomorrow"}, {"icon", "appointment"}}}})), 1);
  EXPECT_EQ(value(call("notify", {{"options", {{"id", 7}, {"title", "Summary, updated"}}}})), 7);
  // Three log lines but two notifications: a replacement runs the log script again.
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 3; }));
  EXPECT_EQ(desktop_.shown_titled("Plan tomorrow")["icon"], "appointment");
  // The server's id is the same, so the notification was replaced, not added.
  EXPECT_EQ(desktop_.shown_titled("Summary, updated")["id"], shown["id"])
      << "id 7 again must replace, not add";

  // Body is "" when none was given; ids 1 and 7 are both listed.
  const json active = value(call("get_active"));
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0]["id"], 1);
  EXPECT_EQ(active[1], (json{{"id", 7}, {"title", "Summary, updated"}, {"body", ""}}));
  // Nothing is scheduled, so no notification is pending.
  EXPECT_EQ(value(call("get_pending")), json::array());
}

TEST_F(NotificationOnBus, AButtonChosenOnTheServerReachesThePageThenCancelClosesIt) {
  // Buttons and listeners are registered before the notify, so no event can be missed.
  register_reminder_buttons();
  auto actions = listen("actionPerformed");
  auto closes = listen("closed");
  EXPECT_EQ(
      value(call("notify",
                 {{"options", {{"id", 3}, {"title", "Stand up"}, {"actionTypeId", "reminder"}}}})),
      3);
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 1; }));

  desktop_.choose("Snooze (Stand up)");
  ASSERT_TRUE(run_until([&] { return !actions->messages.empty(); }));
  // The event carries the page's id (3), not the server's id, together with the button and its
  // action type.
  EXPECT_EQ(messages(*actions),
            (std::vector<json>{{{"id", 3}, {"actionId", "snooze"}, {"actionTypeId", "reminder"}}}));

  // Cancelling closes the notification on the server, which reports it back as a "closed" event.
  EXPECT_EQ(call("cancel", {{"notifications", {3}}})->value, "null");
  ASSERT_TRUE(run_until([&] { return !closes->messages.empty(); }));
  EXPECT_EQ(messages(*closes), (std::vector<json>{{{"id", 3}, {"reason", "closed"}}}));
  EXPECT_EQ(value(call("get_active")), json::array());
  // Ids no longer shown need nothing.
  EXPECT_EQ(call("remove_active", {{"notifications", {{{"id", 3}}, 99}}})->value, "null");
}

TEST_F(NotificationOnBus, BatchShowsInOrderAndABadEntryOrUnknownTypeShowsNone) {
  // Ids given in a batch are reserved before the others are chosen: "one" comes before "two" but
  // gets 2, because "two" asked for 1; then "three" gets 3.
  EXPECT_EQ(
      value(call("batch",
                 {{"notifications",
                   {{{"title", "one"}}, {{"title", "two"}, {"id", 1}}, {{"title", "three"}}}}})),
      (json{2, 1, 3}));
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 3; }));
  // dunst runs its script for each one on its own, so the server's ids tell the order of arrival.
  std::map<int, std::string> by_server_id;
  // std::map orders by server id, which follows the order of arrival at the server.
  for (const json& entry : desktop_.shown()) by_server_id[entry["id"]] = entry["title"];
  std::vector<std::string> titles;
  for (const auto& [id, title] : by_server_id) titles.push_back(title);
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "three"}));

  // The second entry has no title, so the whole batch is rejected and "four" never shows.
  EXPECT_EQ(
      call("batch", {{"notifications", {{{"title", "four"}}, {{"body", "no title"}}}}})->error,
      "invalid args `notifications[1].title` for command `batch`: command batch missing "
      "required key title");
  EXPECT_EQ(call("notify", {{"options", {{"title", "x"}, {"actionTypeId", "reminder"}}}})->error,
            "action type \"reminder\" is not registered");
  // Gives any stray notification time to be logged before the count is checked again.
  settle(300);
  EXPECT_EQ(desktop_.shown().size(), 3u);
}

TEST_F(NotificationOnBus, PagesKeepTheirOwnIdsAndAClosedPageGetsNothingMore) {
  register_reminder_buttons(1);
  register_reminder_buttons(2);
  auto first = listen("actionPerformed", 1);
  auto second = listen("actionPerformed", 2);
  // Notifies from `page` with a chosen id and the "reminder" buttons.
  auto show = [&](PageId page, int id, const std::string& title) {
    return value(call("notify",
                      {{"options", {{"id", id}, {"title", title}, {"actionTypeId", "reminder"}}}},
                      page));
  };
  // Both pages use id 1 and each gets 1 back; the server ids must still differ.
  EXPECT_EQ(show(1, 1, "Page one"), 1);
  EXPECT_EQ(show(2, 1, "Page two"), 1);
  EXPECT_EQ(show(2, 5, "Page two later"), 5);
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 3; }));
  EXPECT_NE(desktop_.shown_titled("Page one")["id"], desktop_.shown_titled("Page two")["id"])
      << "one page replaced the other's";

  // Page two cancelling its id 1 leaves page one's alone.
  EXPECT_EQ(call("cancel", {{"notifications", {1}}}, 2)->value, "null");
  // Page one still has its id 1, so the cancel reached page two's notification only.
  EXPECT_EQ(value(call("get_active", {}, 1)).size(), 1u);
  EXPECT_EQ(
      value(call("get_active", {}, 2)),
      (json{{{"id", 5}, {"title", "Page two later"}, {"body", ""}, {"actionTypeId", "reminder"}}}));

  // The server reports clicks in order: once page two's arrives, page one's has been handled.
  service_->page_closed(app_, 1);
  desktop_.choose("Done (Page one)");
  desktop_.choose("Done (Page two later)");
  ASSERT_TRUE(run_until([&] { return !second->messages.empty(); }));
  EXPECT_TRUE(first->messages.empty());
  EXPECT_EQ(messages(*second)[0]["id"], 5);
  // Closing the page also forgets its active notifications.
  EXPECT_EQ(value(call("get_active", {}, 1)), json::array());
}

// Another client on the bus sending ActionInvoked straight to the service is not the server.
TEST_F(NotificationOnBus, ASignalFromAnyoneButTheServerIsIgnored) {
  // A real notification is needed so the fake signals carry an id the service knows.
  register_reminder_buttons();
  auto actions = listen("actionPerformed");
  EXPECT_EQ(value(call("notify", {{"options", {{"title", "Real"}, {"actionTypeId", "reminder"}}}})),
            1);
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 1; }));
  const uint32_t server_id = desktop_.shown()[0]["id"];

  // A separate connection of the test, standing in for another client on the bus.
  auto spoofer = desktop_.bus().connect();
  const std::string own_name = g_dbus_connection_get_unique_name(spoofer.get());
  // Every connection of this process but the spoofer's is the service's.
  auto names = gtk::testing::call(spoofer.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListNames", nullptr);
  GVariantIter* iter = nullptr;
  g_variant_get(names.value.get(), "(as)", &iter);
  const char* name = nullptr;
  int sent = 0;
  while (g_variant_iter_next(iter, "&s", &name)) {
    // Well-known names (not starting with ':') and the spoofer itself are skipped.
    // GetConnectionUnixProcessID keeps only connections of this process.
    if (name[0] != ':' || own_name == name) continue;
    auto pid = gtk::testing::call(spoofer.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  g_variant_new("(s)", name));
    guint32 owner_pid = 0;
    if (pid.value) g_variant_get(pid.value.get(), "(u)", &owner_pid);
    if (owner_pid != static_cast<guint32>(getpid())) continue;
    // Sent straight to that connection with the real server id and a made-up action; if any were
    // accepted, a second message would show up below.
    g_dbus_connection_emit_signal(spoofer.get(), name, "/org/freedesktop/Notifications", kName,
                                  "ActionInvoked", g_variant_new("(us)", server_id, "spoofed"),
                                  nullptr);
    ++sent;
  }
  g_variant_iter_free(iter);
  // Proves the check is not empty: at least one fake signal was sent.
  ASSERT_GT(sent, 0);

  // Sent after the fakes: when it arrives, they would have too.
  desktop_.choose("Done (Real)");
  ASSERT_TRUE(run_until([&] { return !actions->messages.empty(); }));
  // Leaves time for a late fake to show up before the count is checked.
  settle(100);
  ASSERT_EQ(actions->messages.size(), 1u);
  EXPECT_EQ(messages(*actions)[0]["actionId"], "done");
}

// Permission follows whether the server currently owns its name.
TEST_F(NotificationOnBus, TheServerGoingAndComingBackIsFollowed) {
  EXPECT_EQ(value(call("is_permission_granted")), true);
  EXPECT_EQ(value(call("permission_state")), "granted");
  EXPECT_EQ(value(call("notify", {{"options", {{"title", "Before"}}}})), 1);

  // stop_server returns once the name has no owner, so the next commands already see the change.
  desktop_.stop_server();
  EXPECT_EQ(value(call("is_permission_granted")), false);
  for (const char* command : {"permission_state", "check_permissions", "request_permission"}) {
    EXPECT_EQ(value(call(command)), "denied") << command;
  }
  EXPECT_EQ(
      call("notify", {{"options", {{"title", "Nobody"}}}})->error,
      "Failed to show the notification: no notification server is running on the session bus");
  // The notifications of the gone server are no longer listed.
  EXPECT_EQ(value(call("get_active")), json::array()) << "the gone server's notifications";

  ASSERT_TRUE(desktop_.start_server());
  // Asking again after the restart finds the server and reports granted.
  EXPECT_EQ(value(call("request_permission")), "granted");
  register_reminder_buttons();
  auto actions = listen("actionPerformed");
  // Chosen ids go on from where they were: a page never sees one number mean two notifications.
  EXPECT_EQ(
      value(call("notify", {{"options", {{"title", "After"}, {"actionTypeId", "reminder"}}}})), 3);
  // The log survives the restart, so it holds Before and After.
  ASSERT_TRUE(run_until([&] { return desktop_.shown().size() == 2; }));
  desktop_.choose("Done (After)");
  ASSERT_TRUE(run_until([&] { return !actions->messages.empty(); }));
  EXPECT_EQ(messages(*actions)[0],
            (json{{"id", 3}, {"actionId", "done"}, {"actionTypeId", "reminder"}}));
}

// With no bus at the address, commands must still reply: permission is denied and notify gives a
// clear error.
TEST(NotificationWithoutBus, PermissionIsDeniedAndNotifyFailsClearly) {
  shell::testing::RecordingApp app;
  NotificationService service(NotificationSettings{.bus_address = "unix:path=/nonexistent/bus"});
  // Unlike the fixture's call, this uses the default page and does not check handle_command's
  // result; raw reply strings are compared.
  auto ask = [&](const std::string& command, json args) {
    auto invocation =
        std::make_shared<FakeInvocation>("plugin:notification|" + command, args.dump());
    service.handle_command(app, invocation);
    EXPECT_TRUE(run_until([&] { return invocation->replied(); })) << command;
    return invocation;
  };
  EXPECT_EQ(ask("is_permission_granted", {})->value, "false");
  EXPECT_EQ(ask("request_permission", {})->value, "\"denied\"");
  EXPECT_EQ(ask("notify", {{"options", {{"title", "x"}}}})->error,
            "Failed to show the notification: no session bus to reach a notification server on");
}

}  // namespace
}  // namespace shell::services
