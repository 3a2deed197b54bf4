// Changes to a tray item while it is shown, on a real (private) session bus as a panel sees them:
// each setter's property and its announcement, hiding as status Passive, and removal taking the
// item off the bus.
#include <gtest/gtest.h>

#include <map>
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

// Interface the properties are read from; kPath below is the object path the signal subscription
// filters on.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kPath = "/StatusNotifierItem";

// Two connections share one private bus: host_ reads properties and records signals as a panel
// would, while make_tray gives the tray a connection of its own.
class StatusNotifierChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty address means the private daemon never came up; asserting here stops the test
    // before it touches a bus.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start: " << bus_.error();
    host_ = bus_.connect();
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    // Tests that fail before make_tray leave subscription_ at zero, so nothing is unsubscribed.
    if (subscription_) g_dbus_connection_signal_unsubscribe(host_.get(), subscription_);
  }

  // An item on a connection of its own, as the application makes them.
  void make_tray(TraySettings settings) {
    tray_bus_ = bus_.connect();
    // Kept before the tray takes this connection, so the removal test can ask the bus whether that
    // connection is still there.
    unique_name_ = g_dbus_connection_get_unique_name(tray_bus_.get());
    auto tray =
        make_status_notifier_tray(tray_bus_.get(), std::move(settings), {}, TrayConnection::Own);
    ASSERT_TRUE(tray) << tray.error().message;
    tray_ = tray.value();
    // The item's bus name is found by its prefix, not built; an empty result means the tray never
    // claimed one.
    service_ = item_name();
    ASSERT_FALSE(service_.empty());
    // Matches every signal from kPath whatever its sender or interface, so each test sees
    // everything the item announces.
    subscription_ = g_dbus_connection_signal_subscribe(
        host_.get(), nullptr, nullptr, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* name,
           GVariant* parameters, gpointer self) {
          // Each signal is kept as its member name and printed arguments, e.g. "NewStatus
          // ('Passive',)", and tests compare these whole strings.
          static_cast<StatusNotifierChanges*>(self)->signals_.push_back(std::string(name) + " " +
                                                                        print(parameters));
        },
        this, nullptr);
    settle(50);  // the match rule reaches the bus before anything is announced
  }

  // Asks the bus daemon for every name and keeps the last one with the item prefix, or an empty
  // string if none matches.
  std::string item_name() {
    testing::Reply names = call(host_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ListNames", nullptr);
    GVariantIter* iter = nullptr;
    g_variant_get(names.value.get(), "(as)", &iter);
    std::string found;
    const char* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (std::string_view(name).starts_with("org.kde.StatusNotifierItem-")) found = name;
    }
    g_variant_iter_free(iter);
    return found;
  }

  bool name_has_owner(const std::string& name) {
    testing::Reply reply =
        call(host_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", name.c_str()));
    // The reply is compared in printed form, as a one-element tuple holding the boolean.
    return print(reply.value.get()) == "(true,)";
  }

  // Printed form returns strings quoted, e.g. 'Break', which is what the expected values contain.
  std::string property(const char* name) {
    return print(get_property(host_.get(), service_, kPath, kItem, name).get());
  }

  testing::PrivateBus bus_;
  GObjectPtr<GDBusConnection> host_;
  GObjectPtr<GDBusConnection> tray_bus_;
  std::shared_ptr<Tray> tray_;
  std::string service_;
  std::string unique_name_;
  guint subscription_ = 0;
  std::vector<std::string> signals_;
};

TEST_F(StatusNotifierChanges, TitleTooltipAndVisibilityFromTheSettingsAreShown) {
  // visible = false is expected to show as status Passive, not as a missing item.
  make_tray(TraySettings{
      .id = "page", .title = "25:00", .tooltip = "Focus \xFF timer", .visible = false});
  EXPECT_EQ(property("Title"), "'25:00'");
  // The invalid byte in the tooltip comes back as the UTF-8 replacement character, in the tuple's
  // third field.
  EXPECT_EQ(property("ToolTip"), "('', [], 'Focus \xEF\xBF\xBD timer', '')");
  EXPECT_EQ(property("Status"), "'Passive'");
}

TEST_F(StatusNotifierChanges, EachChangeIsShownAndAnnounced) {
  make_tray(TraySettings{.id = "page"});
  const struct {
    const char* name;
    // Cases run in order on the same tray, so "shown" starts from the Passive state that "hidden"
    // left.
    std::function<Status(Tray&)> change;
    const char* property;
    const char* value;
    const char* signal;
  } cases[] = {
      {"title", [](Tray& t) { return t.set_title("Break"); }, "Title", "'Break'", "NewTitle ()"},
      {"tooltip", [](Tray& t) { return t.set_tooltip("On a break"); }, "ToolTip",
       "('', [], 'On a break', '')", "NewToolTip ()"},
      {"icon",
       [](Tray& t) {
         // RGBA 10,20,30,40 is read back as 0x28,0x0a,0x14,0x1e, i.e. 40,10,20,30 with alpha in
         // front.
         return t.set_icon(Icon{1, 1, {10, 20, 30, 40}});
       },
       "IconPixmap", "[(1, 1, [0x28, 0x0a, 0x14, 0x1e])]", "NewIcon ()"},
      {"hidden", [](Tray& t) { return t.set_visible(false); }, "Status", "'Passive'",
       "NewStatus ('Passive',)"},
      {"shown", [](Tray& t) { return t.set_visible(true); }, "Status", "'Active'",
       "NewStatus ('Active',)"},
      {"menu on left click", [](Tray& t) { return t.set_show_menu_on_left_click(true); },
       "ItemIsMenu", "true",
       "PropertiesChanged ('org.kde.StatusNotifierItem', {'ItemIsMenu': <true>}, [])"},
  };
  for (const auto& c : cases) {
    // Cleared per case, so each change is matched only against its own announcement.
    signals_.clear();
    ASSERT_TRUE(c.change(*tray_)) << c.name;
    // Waits for the first signal; the next check then demands that it was the only one.
    EXPECT_TRUE(run_until([&] { return !signals_.empty(); })) << c.name;
    EXPECT_EQ(signals_, std::vector<std::string>{c.signal}) << c.name;
    EXPECT_EQ(property(c.property), c.value) << c.name;
  }
}

TEST_F(StatusNotifierChanges, AnIconOfTheWrongSizeIsRefusedAndTheOldOneKept) {
  make_tray(TraySettings{.id = "page", .icon = Icon{1, 1, {1, 2, 3, 4}}});
  // A 2x2 icon needs 16 bytes but gets 4, so set_icon reports failure.
  EXPECT_FALSE(tray_->set_icon(Icon{2, 2, {1, 2, 3, 4}}));
  // The kept 1x1 icon prints as its RGBA 1,2,3,4 with alpha moved first.
  EXPECT_EQ(property("IconPixmap"), "[(1, 1, [0x04, 0x01, 0x02, 0x03])]");
  // Gives a stray signal time to arrive before checking that the refused change announced nothing.
  settle(100);
  EXPECT_TRUE(signals_.empty());
}

TEST_F(StatusNotifierChanges, ATemplateIconGetsAFreshSymbolicFileWithEachChangeAndNoneWithout) {
  make_tray(TraySettings{.id = "page", .icon = Icon{1, 1, {0, 0, 0, 255}}});
  EXPECT_EQ(property("IconName"), "''");
  ASSERT_TRUE(tray_->set_icon_as_template(true));
  const std::string first = property("IconName");
  const std::string folder = property("IconThemePath");
  EXPECT_TRUE(first.ends_with("-symbolic'")) << first;
  ASSERT_TRUE(tray_->set_icon(Icon{1, 1, {0, 0, 0, 128}}));
  const std::string second = property("IconName");
  EXPECT_NE(second, first) << "hosts cache icons by name";
  // substr drops the single quotes around the printed path.
  EXPECT_FALSE(g_file_test(folder.substr(1, folder.size() - 2).c_str(), G_FILE_TEST_EXISTS))
      << "the first icon's folder is gone";
  ASSERT_TRUE(tray_->set_icon_as_template(false));
  EXPECT_EQ(property("IconName"), "''");
  // signals_ has collected since make_tray: one NewIcon each for turning the template on, the new
  // icon and turning it off.
  EXPECT_TRUE(run_until([&] { return signals_.size() == 3; }));
  EXPECT_EQ(signals_, (std::vector<std::string>{"NewIcon ()", "NewIcon ()", "NewIcon ()"}));
}

TEST_F(StatusNotifierChanges, ARemovedItemTurnsPassiveAndItsConnectionLeavesTheBus) {
  make_tray(TraySettings{.id = "page"});
  ASSERT_TRUE(name_has_owner(unique_name_));
  // Dropping the test's reference is expected to take down the tray along with the connection it
  // was given through TrayConnection::Own.
  tray_.reset();
  // Watchers drop an item when the connection that registered it goes.
  EXPECT_TRUE(run_until([&] { return !name_has_owner(unique_name_); }));
  // Once the connection is gone, the item's own bus name has no owner either.
  EXPECT_FALSE(name_has_owner(service_));
  // Before leaving, the item announces only that it turned Passive.
  EXPECT_EQ(signals_, std::vector<std::string>{"NewStatus ('Passive',)"});
}

}  // namespace
}  // namespace shell::gtk
