// The tray service against the recording backend: items pages make, find and change through
// handles, who may use and remove which item, and where icon events go. The menu handle here is a
// stand-in of the page-menu interface, so the tray side is tested without the menu service.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/page_resources.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"
#include "tray_service.h"

namespace shell {
namespace {

using testing::FakeInvocation;
using testing::RecordingApp;

constexpr PageId kPage = 1;
constexpr PageId kOtherPage = 2;

// A MenuResource holding a one-item menu that the test can change. watch hands back the shared_ptr
// that owns the callback and keeps only a weak_ptr. A subscription therefore lasts as long as its
// holder keeps the token, and dropping the token stops the calls without any unregister step.
class StandInMenu final : public MenuResource {
 public:
  explicit StandInMenu(std::string label) { change(std::move(label)); }
  Menu snapshot() const override { return menu_; }
  std::shared_ptr<void> watch(std::function<void(const Menu&)> changed) override {
    auto token = std::make_shared<std::function<void(const Menu&)>>(std::move(changed));
    watchers_.push_back(token);
    return token;
  }
  // Replaces the menu, then calls each watcher whose token is still held, synchronously. Expired
  // entries are skipped but stay in the list.
  void change(std::string label) {
    menu_ = Menu{{MenuItem{.id = "m1", .label = std::move(label)}}};
    for (auto& weak : watchers_) {
      if (auto watcher = weak.lock()) (*watcher)(menu_);
    }
  }
  // Counts tokens still held, which shows whether the tray side has let go of its subscription.
  size_t live_watchers() const {
    size_t count = 0;
    for (auto& weak : watchers_) count += !weak.expired();
    return count;
  }

 private:
  Menu menu_;
  std::vector<std::weak_ptr<std::function<void(const Menu&)>>> watchers_;
};

std::string label_of(const Menu& menu) { return menu.items.empty() ? "" : menu.items[0].label; }

class TrayServiceTest : public ::testing::Test {
 protected:
  // The program's own item is made directly on the app rather than through the service. The log is
  // cleared so checks see only backend calls the test causes.
  void SetUp() override {
    ASSERT_TRUE(app_.create_tray(TraySettings{.id = "main-tray"}));
    app_.clear_log();
  }

  // Sends body as JSON text from the given page and expects the service to claim the command and
  // reply once.
  std::shared_ptr<FakeInvocation> call(const std::string& command, const nlohmann::json& body,
                                       PageId page = kPage) {
    auto invocation = std::make_shared<FakeInvocation>("plugin:tray|" + command, body.dump());
    invocation->page = page;
    EXPECT_TRUE(service_.handle_command(app_, invocation)) << command;
    EXPECT_EQ(invocation->replies, 1) << command;
    return invocation;
  }
  // The answer as JSON text, or "error: " and the error.
  std::string answer(const std::string& command, const nlohmann::json& body, PageId page = kPage) {
    auto invocation = call(command, body, page);
    return invocation->value ? *invocation->value : "error: " + invocation->error.value_or("");
  }
  // A new item's handle.
  ResourceId make(const nlohmann::json& options, PageId page = kPage) {
    auto reply = call("new", {{"options", options}}, page);
    EXPECT_TRUE(reply->value) << reply->error.value_or("");
    // The reply to new is an object with rid and id. A failed make returns 0 after the EXPECT has
    // reported the error.
    return reply->value ? nlohmann::json::parse(*reply->value)["rid"].get<ResourceId>() : 0;
  }
  // size_t{width} makes width*height*4 be computed in size_t. A 2 by 3 icon has 24 bytes, the size
  // the first test checks.
  ResourceId image(uint32_t width, uint32_t height, PageId page = kPage) {
    Icon icon{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 9)};
    return app_.resources().add(page, std::make_shared<ImageResource>(std::move(icon))).value();
  }
  // Returns the handle for commands and the object, so the test can change the menu and count its
  // watchers.
  std::pair<ResourceId, std::shared_ptr<StandInMenu>> page_menu(std::string label,
                                                                PageId page = kPage) {
    auto made = std::make_shared<StandInMenu>(std::move(label));
    return {app_.resources().add(page, made).value(), made};
  }
  // The service hears of the closed page before the table drops that page's handles.
  void page_goes(PageId page) {
    service_.page_closed(app_, page);
    app_.resources().close_page(page);
  }

  RecordingApp app_;
  TrayService service_;
};

TEST_F(TrayServiceTest, ANewItemTakesEveryOptionAndAnswersItsHandleAndId) {
  const ResourceId icon = image(2, 3);
  auto [menu_rid, menu] = page_menu("First");
  // Icon and menu arrive as this page's handles. The item takes the icon's size and bytes and the
  // menu's state, and is visible unless told otherwise.
  auto reply = call("new", {{"options",
                             {{"id", "page-tray"},
                              {"icon", icon},
                              {"menu", menu_rid},
                              {"title", "Focus"},
                              {"tooltip", "Focus timer"},
                              {"iconAsTemplate", true},
                              {"menuOnLeftClick", true}}}});
  ASSERT_TRUE(reply->value) << reply->error.value_or("");
  const auto answer_json = nlohmann::json::parse(*reply->value);
  EXPECT_EQ(answer_json["id"], "page-tray");
  EXPECT_TRUE(app_.resources().find(kPage, answer_json["rid"].get<ResourceId>()));

  auto tray = app_.tray("page-tray");
  ASSERT_TRUE(tray);
  const TraySettings& made = tray->settings();
  EXPECT_EQ(made.icon.width, 2u);
  EXPECT_EQ(made.icon.height, 3u);
  EXPECT_EQ(made.icon.rgba.size(), 24u);
  EXPECT_EQ(label_of(made.menu), "First");
  EXPECT_EQ(made.title, "Focus");
  EXPECT_EQ(made.tooltip, "Focus timer");
  EXPECT_TRUE(made.icon_is_template);
  EXPECT_TRUE(made.show_menu_on_left_click);
  EXPECT_TRUE(made.visible);

  // The item shows every later state of the menu.
  menu->change("Second");
  // The new label shows on the item, so the item follows the menu rather than copying it once.
  EXPECT_EQ(label_of(tray->menu()), "Second");
}

TEST_F(TrayServiceTest, IdsAreApplicationWideAndMadeUpWhenMissing) {
  // An id held by any item, the program's or another page's, is refused. With main-tray and tray-1
  // present, the next two items without an id get tray-2 and tray-3. A body without options
  // behaves like empty options.
  EXPECT_EQ(answer("new", {{"options", {{"id", "main-tray"}}}}),
            "error: a tray icon with id `main-tray` already exists");
  make({{"id", "tray-1"}});
  EXPECT_EQ(answer("new", {{"options", {{"id", "tray-1"}}}}, kOtherPage),
            "error: a tray icon with id `tray-1` already exists");
  // No id, or no options at all: a fresh one, never one in use.
  EXPECT_EQ(nlohmann::json::parse(answer("new", {{"options", nlohmann::json::object()}}))["id"],
            "tray-2");
  EXPECT_EQ(nlohmann::json::parse(answer("new", nlohmann::json::object()))["id"], "tray-3");
}

TEST_F(TrayServiceTest, BadArgumentsAndOtherPagesHandlesAreRefusedAndMakeNothing) {
  // A foreign handle reads as not valid, exactly like an unknown number, while a handle of the
  // wrong kind names both kinds.
  const ResourceId foreign_image = image(1, 1, kOtherPage);
  auto [foreign_menu, unused] = page_menu("x", kOtherPage);
  const ResourceId own_image = image(1, 1);
  const std::string foreign = std::to_string(foreign_image);
  const struct {
    nlohmann::json body;
    std::string error;
  } cases[] = {
      {{{"options", {{"icon", foreign_image}}}}, "resource id " + foreign + " is not valid"},
      {{{"options", {{"menu", foreign_menu}}}},
       "resource id " + std::to_string(foreign_menu) + " is not valid"},
      {{{"options", {{"menu", own_image}}}},
       "resource id " + std::to_string(own_image) + " is an image, not a menu"},
      {{{"options", {{"icon", "icon.png"}}}},
       "invalid args `icon` for command `new`: invalid type: string \"icon.png\", expected u64"},
      {{{"options", {{"id", ""}}}},
       "invalid args `id` for command `new`: a tray icon id cannot be empty"},
      {{{"options", {{"title", 5}}}},
       "invalid args `title` for command `new`: invalid type: integer `5`, expected a string"},
      {{{"options", {{"iconAsTemplate", "yes"}}}},
       "invalid args `iconAsTemplate` for command `new`: invalid type: string \"yes\", expected a "
       "boolean"},
      {{{"options", 3}},
       "invalid args `options` for command `new`: invalid type: integer `3`, expected a map"},
      {{{"options", nlohmann::json::object()}, {"handler", "not a channel"}},
       "invalid args `handler` for command `new`: expected a channel"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer("new", c.body), "error: " + c.error) << c.body.dump();
  // An empty backend log shows each refusal happened before any item was made.
  EXPECT_EQ(app_.log_entries(), std::vector<std::string>{}) << "no item was made";
}

TEST_F(TrayServiceTest, IconEventsGoOnlyToTheChannelOfThePageThatMadeTheItem) {
  // The handler string names a channel on this invocation, and the item's events are sent there as
  // JSON text.
  auto made = call("new", {{"options", {{"id", "page-tray"}}}, {"handler", "__orvu_channel__:4"}});
  ASSERT_TRUE(made->value);
  // The other page gets its own handle to the item but no channel, and receives nothing.
  auto other = call("get_by_id", {{"id", "page-tray"}}, kOtherPage);
  ASSERT_TRUE(other->value);
  app_.tray_icon_event("page-tray", {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                                     TrayIconEvent::ButtonState::Up});
  app_.tray_icon_event("page-tray", {TrayIconEvent::Kind::Enter});
  // The program's item has no page handler, so its event adds no message.
  app_.tray_icon_event("main-tray", {});
  // nlohmann::json keeps object keys sorted, so keys appear alphabetically. Enter carries no
  // button fields.
  EXPECT_EQ(made->channels.at("__orvu_channel__:4")->messages,
            (std::vector<std::string>{
                R"({"button":"Left","buttonState":"Up","id":"page-tray","type":"Click"})",
                R"({"id":"page-tray","type":"Enter"})"}));
  EXPECT_TRUE(other->channels.empty());
}

TEST_F(TrayServiceTest, EventMessagesNameKindButtonAndState) {
  using E = TrayIconEvent;
  const struct {
    E event;
    const char* json;
  } cases[] = {
      {{E::Kind::Click, E::Button::Right, E::ButtonState::Down},
       R"({"button":"Right","buttonState":"Down","id":"t","type":"Click"})"},
      {{E::Kind::DoubleClick, E::Button::Middle, E::ButtonState::Up},
       R"({"button":"Middle","buttonState":"Up","id":"t","type":"DoubleClick"})"},
      {{E::Kind::Move}, R"({"id":"t","type":"Move"})"},
      {{E::Kind::Leave}, R"({"id":"t","type":"Leave"})"},
  };
  // Click and DoubleClick carry button and buttonState, while Move and Leave carry only id and
  // type.
  for (const auto& c : cases) EXPECT_EQ(tray_event_json("t", c.event), c.json);
}

TEST_F(TrayServiceTest, SettersChangeTheItemThroughAnyHandleToIt) {
  const ResourceId own = make({{"id", "page-tray"}});
  const ResourceId icon = image(4, 4);
  auto [menu_rid, menu] = page_menu("Page menu");
  const struct {
    const char* command;
    nlohmann::json args;
    const char* log;
  } cases[] = {
      {"set_icon", {{"icon", icon}}, "set_icon 4x4"},
      {"set_icon", {{"icon", nullptr}}, "set_icon 0x0"},
      {"set_menu", {{"menu", menu_rid}}, "set_menu"},
      {"set_menu", {{"menu", nullptr}}, "set_menu"},
      {"set_title", {{"title", "25:00"}}, "set_title 25:00"},
      {"set_title", {{"title", nullptr}}, "set_title "},
      {"set_tooltip", {{"tooltip", "Focus"}}, "set_tooltip Focus"},
      {"set_visible", {{"visible", false}}, "set_visible false"},
      {"set_icon_as_template", {{"asTemplate", true}}, "set_icon_as_template true"},
      {"set_show_menu_on_left_click", {{"onLeft", true}}, "set_show_menu_on_left_click true"},
  };
  // Every setter runs through the handle from new and through one from get_by_id, which answers a
  // bare number. Each call must reply null and cause exactly one log line naming the item. A null
  // argument clears the value: a 0x0 icon, no menu, an empty title.
  for (const char* id : {"page-tray", "main-tray"}) {
    const ResourceId rid =
        std::string(id) == "page-tray"
            ? own
            : nlohmann::json::parse(answer("get_by_id", {{"id", id}})).get<ResourceId>();
    for (const auto& c : cases) {
      app_.clear_log();
      nlohmann::json body = c.args;
      body["rid"] = rid;
      EXPECT_EQ(answer(c.command, body), "null") << id << " " << c.command;
      EXPECT_EQ(app_.log_entries(),
                std::vector<std::string>{"tray " + std::string(id) + ": " + c.log})
          << id << " " << c.command;
    }
  }
  // A menu taken away is no longer followed.
  EXPECT_EQ(menu->live_watchers(), 0u);

  const std::string rid = std::to_string(own);
  EXPECT_EQ(answer("set_visible", {{"rid", own}}),
            "error: invalid args `visible` for command `set_visible`: command set_visible missing "
            "required key visible");
  // The temp folder must be absolute or null.
  EXPECT_EQ(
      answer("set_temp_dir_path", {{"rid", own}, {"path", "relative/dir"}}),
      "error: invalid args `path` for command `set_temp_dir_path`: expected an absolute path");
  EXPECT_EQ(answer("set_temp_dir_path", {{"rid", own}, {"path", "/tmp/icons"}}), "null");
  EXPECT_EQ(answer("set_temp_dir_path", {{"rid", own}, {"path", nullptr}}), "null");
  // Another page sees this handle as not valid. The tray handle passed as an icon is refused as
  // the wrong kind.
  EXPECT_EQ(answer("set_title", {{"rid", own}, {"title", "x"}}, kOtherPage),
            "error: resource id " + rid + " is not valid");
  EXPECT_EQ(answer("set_icon", {{"rid", own}, {"icon", own}}),
            "error: resource id " + rid + " is a tray icon, not an image");
}

TEST_F(TrayServiceTest, ClosingTheHandleThatMadeAnItemRemovesItAndAFoundHandleOnlyRefersToIt) {
  const ResourceId own = make({{"id", "page-tray"}});
  // get_by_id hands out extra handles that only refer to an item. Closing them removes nothing,
  // even for the page's own item; only the handle from new removes it and frees the id. An unknown
  // id answers null.
  const auto found =
      nlohmann::json::parse(answer("get_by_id", {{"id", "main-tray"}})).get<ResourceId>();
  const auto found_own =
      nlohmann::json::parse(answer("get_by_id", {{"id", "page-tray"}})).get<ResourceId>();
  EXPECT_EQ(answer("get_by_id", {{"id", "nobody"}}), "null");

  ASSERT_TRUE(app_.resources().close(kPage, found));
  ASSERT_TRUE(app_.resources().close(kPage, found_own));
  EXPECT_TRUE(app_.tray("main-tray"));
  EXPECT_TRUE(app_.tray("page-tray"));

  ASSERT_TRUE(app_.resources().close(kPage, own));
  EXPECT_FALSE(app_.tray("page-tray"));
  EXPECT_EQ(answer("set_title", {{"rid", own}, {"title", "x"}}),
            "error: resource id " + std::to_string(own) + " is not valid");
  // The id is free again.
  make({{"id", "page-tray"}});
}

TEST_F(TrayServiceTest, APagesItemsGoWithItAndOtherPagesItemsStay) {
  make({{"id", "first"}});
  const ResourceId icon = image(1, 1);
  make({{"id", "second"}, {"icon", icon}});
  make({{"id", "theirs"}}, kOtherPage);
  // The other page takes its handle to first before kPage goes.
  const auto reference =
      nlohmann::json::parse(answer("get_by_id", {{"id", "first"}}, kOtherPage)).get<ResourceId>();
  app_.clear_log();

  // Both of the page's items are removed. The log is sorted because the order of removal is not
  // fixed.
  page_goes(kPage);
  auto log = app_.log_entries();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"remove_tray first", "remove_tray second"}));
  EXPECT_TRUE(app_.tray("theirs"));
  EXPECT_TRUE(app_.tray("main-tray"));
  // The other page's handle to a removed item still exists but its item is gone.
  EXPECT_EQ(answer("set_title", {{"rid", reference}, {"title", "x"}}, kOtherPage),
            "error: the tray icon `first` has been removed");
}

TEST_F(TrayServiceTest, RemoveByIdTakesPageItemsButNotTheProgramsOwn) {
  const ResourceId own = make({{"id", "page-tray"}});
  // The program's item cannot be removed by id, and an unknown id answers null without an error.
  EXPECT_EQ(answer("remove_by_id", {{"id", "main-tray"}}),
            "error: the tray icon `main-tray` was not made by a page and cannot be removed");
  EXPECT_TRUE(app_.tray("main-tray"));
  EXPECT_EQ(answer("remove_by_id", {{"id", "nobody"}}), "null");

  // Ids are application-wide: another page may remove it too.
  EXPECT_EQ(answer("remove_by_id", {{"id", "page-tray"}}, kOtherPage), "null");
  EXPECT_FALSE(app_.tray("page-tray"));
  EXPECT_EQ(answer("set_visible", {{"rid", own}, {"visible", true}}),
            "error: the tray icon `page-tray` has been removed");
  // A new item of the same id is not the old handle's: closing the old handle leaves it.
  make({{"id", "page-tray"}}, kOtherPage);
  ASSERT_TRUE(app_.resources().close(kPage, own));
  EXPECT_TRUE(app_.tray("page-tray"));
}

TEST_F(TrayServiceTest, PagesTogetherHaveABoundedNumberOfItems) {
  for (size_t i = 0; i < kMaxPageTrayIcons; ++i)
    make(nlohmann::json::object(), i % 2 ? kPage : kOtherPage);
  EXPECT_EQ(answer("new", nlohmann::json::object()),
            "error: too many tray icons: pages may have 32 at once");
  EXPECT_EQ(answer("remove_by_id", {{"id", "tray-1"}}), "null");
  EXPECT_TRUE(nlohmann::json::parse(answer("new", nlohmann::json::object())).contains("rid"));
}

// The program's item takes a page's menu. When that page goes, the subscription is dropped but the
// item stays.
TEST_F(TrayServiceTest, AGonePagesMenuIsNoLongerFollowedByTheProgramsItem) {
  const auto main =
      nlohmann::json::parse(answer("get_by_id", {{"id", "main-tray"}})).get<ResourceId>();
  auto [menu_rid, menu] = page_menu("Page menu");
  ASSERT_EQ(answer("set_menu", {{"rid", main}, {"menu", menu_rid}}), "null");
  EXPECT_EQ(label_of(app_.tray("main-tray")->menu()), "Page menu");
  page_goes(kPage);
  EXPECT_EQ(menu->live_watchers(), 0u);
  EXPECT_TRUE(app_.tray("main-tray"));
}

TEST_F(TrayServiceTest, AFailingBackendLeavesNoHandleBehind) {
  // The backend's failure message becomes the error, and the page is left with no handle. A
  // command the service does not know is declined.
  app_.fail_tray_create = "no session bus";
  EXPECT_EQ(answer("new", {{"options", {{"id", "x"}}}}), "error: no session bus");
  EXPECT_EQ(app_.resources().count(kPage), 0u);
  EXPECT_FALSE(service_.handle_command(
      app_, std::make_shared<FakeInvocation>("plugin:tray|set_badge", "{}")));
}

}  // namespace
}  // namespace shell
