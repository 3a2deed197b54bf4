// The tray item on a real (private) session bus, seen from a second connection as a panel sees it.
// The watcher here is a stand-in written in the test: it is the one way to make a watcher own its
// name before its object exists, on demand. The end-to-end tests use the real watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "private_bus.h"
#include "status_notifier.h"

namespace shell::gtk {
namespace {

using testing::call;
using testing::get_property;
using testing::print;
using testing::run_until;
using testing::settle;

// Interfaces the host queries: the tray item and its menu.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";

// An enabled normal item unless `enabled` is false.
MenuItem normal(std::string id, std::string label, bool enabled = true) {
  return MenuItem{.kind = MenuItem::Kind::Normal,
                  .id = std::move(id),
                  .label = std::move(label),
                  .enabled = enabled};
}

// Five top-level entries, one of them a submenu with one child. The layout test shows they are
// numbered 1 to 6 depth-first, with the root as 0.
Menu first_menu() {
  return Menu{{normal("status", "\xE2\x8F\xB8 Ready", false), normal("complete", "Complete"),
               MenuItem{.kind = MenuItem::Kind::Separator},
               MenuItem{.kind = MenuItem::Kind::Predefined,
                        .label = "Quit",
                        .predefined = PredefinedMenuItem::Quit},
               MenuItem{.kind = MenuItem::Kind::Submenu,
                        .label = "More",
                        .children = {normal("deep", "Deep")}}}};
}

// tray_bus_ is the tray's connection and host_ is a second connection acting as the panel. call
// runs the loop, so the tray, living in this process, can answer the host.
class StatusNotifierOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start: " << bus_.error();
    tray_bus_ = bus_.connect();
    host_ = bus_.connect();
    ASSERT_TRUE(tray_bus_ && host_);
  }

  // The 1×1 icon with RGBA 1,2,3,4 is expected back in IconPixmap as ARGB 4,1,2,3. The callbacks
  // only record what the tray reports. service_ and menu_path_ are read from the bus, as a host
  // would.
  void make_tray(bool show_menu_on_left_click = false) {
    TraySettings settings{.id = "sample-tray",
                          .icon = Icon{.width = 1, .height = 1, .rgba = {1, 2, 3, 4}},
                          .icon_is_template = false,
                          .menu = first_menu(),
                          .show_menu_on_left_click = show_menu_on_left_click};
    TrayCallbacks callbacks{
        .menu_chosen = [this](const std::string& id) { chosen_.push_back(id); },
        .icon_event = [this](const TrayIconEvent& event) { icon_events_.push_back(event); }};
    auto tray =
        make_status_notifier_tray(tray_bus_.get(), std::move(settings), std::move(callbacks));
    ASSERT_TRUE(tray) << tray.error().message;
    tray_ = tray.value();
    service_ = owned_item_name();
    ASSERT_FALSE(service_.empty());
    menu_path_ =
        print_string(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "Menu"));
  }

  // The item's well-known name, as the bus lists it.
  std::string owned_item_name() {
    testing::Reply names = call(host_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ListNames", nullptr);
    GVariantIter* iter = nullptr;
    g_variant_get(names.value.get(), "(as)", &iter);
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    std::string found;
    const char* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (std::string_view(name).starts_with(prefix)) found = name;
    }
    g_variant_iter_free(iter);
    return found;
  }

  // For string properties only; a missing value prints as "(none)".
  static std::string print_string(const GVariantPtr& value) {
    return value ? g_variant_get_string(value.get(), nullptr) : "(none)";
  }

  // Parent 0 with depth -1 asks for the whole tree, and an empty property list asks for every
  // property. On failure the error name is returned, so comparisons show it.
  std::string layout() {
    testing::Reply reply = call(host_.get(), service_, menu_path_, kMenu, "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    return reply.value ? print(reply.value.get()) : reply.error;
  }

  // The event data is an int32 0 and the timestamp is 0.
  testing::Reply click(int32_t id, const char* event = "clicked") {
    return call(host_.get(), service_, menu_path_, kMenu, "Event",
                g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
  }

  // Declared first, so the bus is destroyed after the connections and the tray that use it.
  testing::PrivateBus bus_;
  GObjectPtr<GDBusConnection> tray_bus_;
  GObjectPtr<GDBusConnection> host_;
  std::shared_ptr<Tray> tray_;
  std::string service_;
  std::string menu_path_;
  std::vector<std::string> chosen_;
  std::vector<TrayIconEvent> icon_events_;
};

TEST_F(StatusNotifierOnBus, ItemShowsItsIdAndIconWithNoTitleOrTooltip) {
  make_tray();
  const struct {
    const char* property;
    const char* expected;
  } cases[] = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'sample-tray'"},
      {"Title", "''"},
      {"Status", "'Active'"},
      {"IconName", "''"},
      {"IconPixmap", "[(1, 1, [0x04, 0x01, 0x02, 0x03])]"},
      {"ToolTip", "('', [], '', '')"},
      {"ItemIsMenu", "false"},
      {"Menu", "'/MenuBar'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        print(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, c.property).get()),
        c.expected)
        << c.property;
  }
  EXPECT_EQ(print(get_property(host_.get(), service_, menu_path_, kMenu, "Version").get()), "3");
  EXPECT_EQ(print(get_property(host_.get(), service_, menu_path_, kMenu, "Status").get()),
            "'normal'");
}

TEST_F(StatusNotifierOnBus, TemplateIconIsAlsoOfferedAsASymbolicIconThatGoesWithTheTray) {
  auto tray = make_status_notifier_tray(
      tray_bus_.get(),
      TraySettings{.id = "Tray id/with odd chars",
                   .icon = Icon{.width = 1, .height = 1, .rgba = {0, 0, 0, 255}},
                   .icon_is_template = true},
      {});
  ASSERT_TRUE(tray) << tray.error().message;
  service_ = owned_item_name();
  const std::string name =
      print_string(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "IconName"));
  const std::string folder = print_string(
      get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "IconThemePath"));
  // The id keeps only its letters, so "Tray id/with odd chars" gives the prefix
  // "Trayidwithoddchars-", and the name ends in "-symbolic".
  EXPECT_TRUE(name.starts_with("Trayidwithoddchars-") && name.ends_with("-symbolic")) << name;
  const std::string file = folder + "/" + name + ".svg";
  gchar* svg = nullptr;
  ASSERT_TRUE(g_file_get_contents(file.c_str(), &svg, nullptr, nullptr)) << file;
  // The pixel is opaque black (alpha 255), so the SVG must draw it fully opaque.
  EXPECT_NE(std::string_view(svg).find("fill-opacity=\"1\""), std::string_view::npos);
  g_free(svg);
  EXPECT_EQ(
      print(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "IconPixmap").get()),
      "[(1, 1, [0xff, 0x00, 0x00, 0x00])]");

  // Dropping the tray removes its icon folder.
  tray.value().reset();
  EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(StatusNotifierOnBus, ASecondTrayOnTheSameConnectionGetsPathsOfItsOwn) {
  make_tray();
  auto second = make_status_notifier_tray(tray_bus_.get(), TraySettings{.id = "second"}, {});
  ASSERT_TRUE(second) << second.error().message;
  // The second tray is reached through the connection's unique name, since the test looks up only
  // the first tray's well-known name.
  const std::string unique = g_dbus_connection_get_unique_name(tray_bus_.get());
  EXPECT_EQ(print_string(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "Id")),
            "sample-tray");
  testing::Reply introspection = call(host_.get(), unique, "/StatusNotifierItem",
                                      "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
  ASSERT_TRUE(introspection.value);
  const char* xml = nullptr;
  g_variant_get(introspection.value.get(), "(&s)", &xml);
  const std::string text(xml);
  const size_t node = text.find("<node name=\"");
  ASSERT_NE(node, std::string::npos) << text;
  // 12 is the length of `<node name="`, so the substring is the child node's name up to its
  // closing quote.
  const std::string child = text.substr(node + 12, text.find('"', node + 12) - node - 12);
  EXPECT_EQ(
      print_string(get_property(host_.get(), unique, "/StatusNotifierItem/" + child, kItem, "Id")),
      "second");
  EXPECT_EQ(print_string(
                get_property(host_.get(), unique, "/StatusNotifierItem/" + child, kItem, "Menu")),
            "/MenuBar/" + child);
}

TEST_F(StatusNotifierOnBus, LeftClickIsActivateAndTheMenuStaysOnTheRightButton) {
  make_tray();
  // Activate, SecondaryActivate and ContextMenu map to left, middle and right clicks, each
  // reported as a release. The coordinates 10,20 are not checked.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    EXPECT_EQ(call(host_.get(), service_, "/StatusNotifierItem", kItem, method,
                   g_variant_new("(ii)", 10, 20))
                  .error,
              "");
  }
  EXPECT_EQ(call(host_.get(), service_, "/StatusNotifierItem", kItem, "Scroll",
                 g_variant_new("(is)", 1, "vertical"))
                .error,
            "");
  // Three events for four calls: Scroll must report nothing.
  ASSERT_EQ(icon_events_.size(), 3u) << "Scroll reports nothing";
  const TrayIconEvent::Button expected[] = {
      TrayIconEvent::Button::Left, TrayIconEvent::Button::Middle, TrayIconEvent::Button::Right};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(icon_events_[i].kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events_[i].button, expected[i]);
    EXPECT_EQ(icon_events_[i].button_state, TrayIconEvent::ButtonState::Up);
  }
}

TEST_F(StatusNotifierOnBus, MenuOpensOnLeftClickOnlyWhenAskedTo) {
  make_tray(true);
  EXPECT_EQ(
      print(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "ItemIsMenu").get()),
      "true");
}

TEST_F(StatusNotifierOnBus, OnlyEnabledNormalItemsReportAChoice) {
  make_tray();
  EXPECT_EQ(
      layout(),
      "(1, (0, {'children-display': <'submenu'>}, ["
      "<(1, {'label': <'\xE2\x8F\xB8 Ready'>, 'enabled': <false>, 'visible': <true>}, @av [])>, "
      "<(2, {'label': <'Complete'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
      "<(3, {'type': <'separator'>, 'visible': <true>}, @av [])>, "
      "<(4, {'label': <'Quit'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
      "<(5, {'label': <'More'>, 'enabled': <true>, 'visible': <true>, 'children-display': "
      "<'submenu'>}, "
      "[<(6, {'label': <'Deep'>, 'enabled': <true>, 'visible': <true>}, @av [])>])>]))");
  // The root (0), the disabled item (1), the separator (3), the predefined Quit (4) and the
  // submenu (5) all answer without error but choose nothing.
  for (int32_t id : {0, 1, 3, 4, 5}) EXPECT_EQ(click(id).error, "") << id;
  EXPECT_EQ(click(2, "hovered").error, "");
  // An unknown id is an error, unlike the ignored items.
  EXPECT_EQ(click(99).error, "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_TRUE(chosen_.empty());

  EXPECT_EQ(click(2).error, "");
  // An item inside a submenu is chosen like a top-level one.
  EXPECT_EQ(click(6).error, "");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"complete", "deep"}));

  testing::Reply group =
      call(host_.get(), service_, menu_path_, kMenu, "EventGroup",
           g_variant_new_parsed("([(2, 'clicked', <0>, uint32 0), (1, 'clicked', <0>, 0), "
                                "(77, 'clicked', <0>, 0)],)"));
  // Only the unknown id 77 is returned. The disabled 1 is accepted but ignored, and 2 chooses
  // "complete" once more.
  EXPECT_EQ(print(group.value.get()), "([77],)");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"complete", "deep", "complete"}));
}

TEST_F(StatusNotifierOnBus, SetMenuAnnouncesANewRevisionAndOldItemsStopAnswering) {
  make_tray();
  std::vector<std::string> updates;
  const guint subscription = g_dbus_connection_signal_subscribe(
      host_.get(), service_.c_str(), kMenu, "LayoutUpdated", menu_path_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(print(parameters));
      },
      &updates, nullptr);
  settle(50);  // the match rule reaches the bus before the signal is sent

  ASSERT_TRUE(tray_->set_menu(Menu{{normal("quit", "Qu&it")}}));
  ASSERT_TRUE(run_until([&] { return !updates.empty(); }));
  // The revision goes from 1 to 2, and the update names the root (0) as the parent that changed.
  EXPECT_EQ(updates, (std::vector<std::string>{"(2, 0)"}));
  // Ids keep counting past the old menu's 6, so the new item is 7. The & in the label is shown as
  // an underscore.
  EXPECT_EQ(layout(),
            "(2, (0, {'children-display': <'submenu'>}, "
            "[<(7, {'label': <'Qu_it'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))");

  // A host still showing the old menu clicks "Complete": nothing is chosen in the new one.
  EXPECT_EQ(click(2).error, "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(click(7).error, "");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit"}));
  g_dbus_connection_signal_unsubscribe(host_.get(), subscription);
}

TEST_F(StatusNotifierOnBus, AListenerMayReplaceTheMenuWhileItsClickIsDelivered) {
  make_tray();
  // The callback replaces the menu through tray_ while the click is still being delivered, so
  // tray_ must hold this new tray before any click.
  TrayCallbacks callbacks{.menu_chosen = [this](const std::string& id) {
    chosen_.push_back(id);
    ASSERT_TRUE(tray_->set_menu(Menu{{normal("again", id + " done")}}));
  }};
  // The fixture's tray is dropped first, so its callbacks no longer touch chosen_.
  tray_.reset();
  auto tray = make_status_notifier_tray(tray_bus_.get(),
                                        TraySettings{.id = "t", .menu = first_menu()}, callbacks);
  ASSERT_TRUE(tray);
  tray_ = tray.value();
  service_ = owned_item_name();
  menu_path_ =
      print_string(get_property(host_.get(), service_, "/StatusNotifierItem", kItem, "Menu"));
  EXPECT_EQ(click(2).error, "");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"complete"}));
  // The replacement made inside the callback is in effect once Event returns.
  EXPECT_NE(layout().find("'complete done'"), std::string::npos);
}

TEST_F(StatusNotifierOnBus, GoneTrayLeavesNothingOnTheBus) {
  make_tray();
  tray_.reset();
  // The well-known name goes away.
  EXPECT_TRUE(run_until([&] { return owned_item_name().empty(); }));
  // The connection stays (it is the application's); only the objects are gone.
  EXPECT_EQ(call(host_.get(), g_dbus_connection_get_unique_name(tray_bus_.get()), "/MenuBar", kMenu,
                 "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)))
                .error,
            "org.freedesktop.DBus.Error.UnknownMethod");
}

// A watcher of the test's own: it owns the well-known name first and exports its object only
// when told, and records every registration and every attempt.
class StandInWatcher {
 public:
  // The filter is added before any name is owned, so every registration attempt is counted,
  // including those that fail because no object is exported yet.
  explicit StandInWatcher(GObjectPtr<GDBusConnection> connection)
      : connection_(std::move(connection)) {
    filter_ = g_dbus_connection_add_filter(connection_.get(), &StandInWatcher::count_attempts, this,
                                           nullptr);
  }
  ~StandInWatcher() {
    unexport();
    g_dbus_connection_remove_filter(connection_.get(), filter_);
  }

  // Flag 4 is the D-Bus "do not queue" flag, and reply 1 means this connection became the primary
  // owner.
  void own_name() {
    testing::Reply reply = call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "RequestName",
                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
    ASSERT_EQ(print(reply.value.get()), "(1,)");
  }
  void release_name() {
    call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
         "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
  }

  void export_object() {
    // Parsed once and kept for the rest of the process, since every export uses the same
    // interface.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method "
        "name='RegisterStatusNotifierItem'>"
        "<arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const char* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          static_cast<StandInWatcher*>(self)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    object_ =
        g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
  }
  // Safe to call again: object_ is 0 once the object is unregistered.
  void unexport() {
    if (object_) g_dbus_connection_unregister_object(connection_.get(), object_);
    object_ = 0;
  }

  std::vector<std::string> registered;
  // Atomic because the filter that increments it runs on GDBus's worker thread, while the tests
  // read it on the main thread.
  std::atomic<int> attempts{0};

 private:
  // Runs on GDBus's worker thread for every incoming message.
  static GDBusMessage* count_attempts(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer self) {
    // Only incoming RegisterStatusNotifierItem calls are counted, whatever their outcome.
    if (incoming &&
        g_strcmp0(g_dbus_message_get_member(message), "RegisterStatusNotifierItem") == 0) {
      ++static_cast<StandInWatcher*>(self)->attempts;
    }
    // Returned unchanged so the message is still delivered.
    return message;
  }

  GObjectPtr<GDBusConnection> connection_;
  guint filter_ = 0;
  guint object_ = 0;
};

TEST_F(StatusNotifierOnBus, RegistersWithAWatcherThatAppearsLaterAndIsNotReadyAtFirst) {
  make_tray();
  // Lets the tray settle while no watcher exists, before the watcher shows up.
  settle(100);
  StandInWatcher watcher(bus_.connect());
  watcher.own_name();
  // The name is there, the object not yet: the tray is told "unknown object" and asks again.
  ASSERT_TRUE(run_until([&] { return watcher.attempts >= 2; }));
  EXPECT_TRUE(watcher.registered.empty());
  watcher.export_object();
  ASSERT_TRUE(run_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{service_});

  // The watcher restarts: the item registers with the new one too.
  watcher.unexport();
  watcher.release_name();
  settle(100);
  // This time the object exists before the name appears, so the tray's next registration succeeds.
  watcher.export_object();
  watcher.own_name();
  ASSERT_TRUE(run_until([&] { return watcher.registered.size() == 2; }));
  // The item registered again with the same name after the watcher came back.
  EXPECT_EQ(watcher.registered, (std::vector<std::string>{service_, service_}));
}

TEST_F(StatusNotifierOnBus, RegistersAtOnceWithAWatcherAlreadyRunning) {
  // The watcher is fully ready, object before name, before the tray exists.
  StandInWatcher watcher(bus_.connect());
  watcher.export_object();
  watcher.own_name();
  make_tray();
  ASSERT_TRUE(run_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{service_});
  // Gives a second attempt time to arrive before checking that exactly one was made.
  settle(100);
  EXPECT_EQ(watcher.attempts, 1);
}

}  // namespace
}  // namespace shell::gtk
