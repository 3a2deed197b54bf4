/*
 * Drives the menu service through the same command path pages use. Each helper wraps a JSON body
 * in a FakeInvocation named plugin:menu|command, passes it to MenuService::handle_command with a
 * RecordingApp, and reads back the single reply as a value or an error text. The service draws
 * through RecordingDisplay, so pop-ups, window menus and the application menu are kept as data
 * instead of being drawn. Menus are compared through shown(), a compact text form of a Menu
 * snapshot taken from the page's resource table. Choices are simulated with choose_menu_item,
 * using the native ids those snapshots carry, and page ids keep handles and channels of different
 * pages apart.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_service.h"
#include "shell/page_resources.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell {
namespace {

using nlohmann::json;
using testing::FakeInvocation;
using testing::RecordingChannel;

// The backend's side of showing menus, recorded: no display runs in unit tests.
struct RecordingDisplay : MenuDisplay {
  // One pop-up request as the service made it. The open flag is shared with the Closer handed
  // back, so a test can later see whether the service has released the pop-up.
  struct Popup {
    std::string window;
    Menu menu;
    std::optional<Position> at;
    std::shared_ptr<bool> open;
  };
  // Dropped by the service: the pop-up closes.
  struct Closer {
    std::shared_ptr<bool> open;
    // Writes through the shared flag, so the Popup recorded earlier reads false as soon as the
    // service drops the handle that popup returned.
    ~Closer() { *open = false; }
  };
  // Returns the Closer type-erased as shared_ptr<void>. The service can only hold it, and how long
  // it holds it decides how long the recorded pop-up counts as open.
  Result<std::shared_ptr<void>> popup(std::string_view window, const Menu& menu,
                                      std::optional<Position> at) override {
    auto open = std::make_shared<bool>(true);
    popups.push_back({std::string(window), menu, at, open});
    return std::shared_ptr<void>(std::make_shared<Closer>(open));
  }
  // Keeps only the latest menu per window label. nullopt stands for the window going back to the
  // program's own menu, which the page-closing test checks for.
  Status set_window_menu(std::string_view window, std::optional<Menu> menu) override {
    window_menus[std::string(window)] = std::move(menu);
    return {};
  }
  // Appends instead of overwriting, so a test can read the current application menu with back()
  // and also count how many times it was set.
  Status set_app_menu(std::optional<Menu> menu) override {
    app_menus.push_back(std::move(menu));
    return {};
  }
  std::vector<Popup> popups;
  std::map<std::string, std::optional<Menu>> window_menus;
  std::vector<std::optional<Menu>> app_menus;
};

// "label" for items, "[label]" for a checked item, "label>" + children for a submenu, "---".
std::string shown(const std::vector<MenuItem>& items) {
  std::string text;
  for (const MenuItem& item : items) {
    // Entries are joined by single spaces with none leading, so an empty list gives an empty
    // string; that is why an empty submenu renders as Sub>{}.
    if (!text.empty()) text += " ";
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        text += "---";
        break;
      case MenuItem::Kind::Predefined:
        text += "(" + item.label + ")";
        break;
      case MenuItem::Kind::Submenu:
        // Recurses into the children, so nesting shows as braces. A submenu More holding one
        // disabled item Deep renders as More>{Deep~}.
        text += item.label + ">{" + shown(item.children) + "}";
        break;
      case MenuItem::Kind::Normal:
        // A checked item renders as [label] and an unchecked one as [ ]label; an item with no
        // checked state renders as its bare label. The ~ is appended after, so a checked, disabled
        // Pin gives [Pin]~.
        text += item.checked ? (*item.checked ? "[" + item.label + "]" : "[ ]" + item.label)
                             : item.label;
        if (!item.enabled) text += "~";
        break;
    }
  }
  return text;
}
std::string shown(const Menu& menu) { return shown(menu.items); }

// Each test gets a fresh app, display and service. service holds a reference to display and is
// declared after it, so display is built first and destroyed last.
struct Menus : ::testing::Test {
  // Sends one command as page `page` from window `window`. It expects the service to claim the
  // command and reply exactly once, then returns the invocation so callers can read its value,
  // error or the channels it opened.
  std::shared_ptr<FakeInvocation> call(const std::string& command, const json& body,
                                       PageId page = 1, const std::string& window = "main") {
    auto invocation =
        std::make_shared<FakeInvocation>("plugin:menu|" + command, body.dump(), window);
    invocation->page = page;
    EXPECT_TRUE(service.handle_command(app, invocation)) << command;
    EXPECT_EQ(invocation->replies, 1) << command;
    return invocation;
  }
  // Expects success and parses the reply. On failure it returns null json, so the test goes on and
  // its later expectations report the damage.
  json ok(const std::string& command, const json& body, PageId page = 1) {
    auto invocation = call(command, body, page);
    EXPECT_TRUE(invocation->value) << command << ": " << invocation->error.value_or("");
    return invocation->value ? json::parse(*invocation->value) : json();
  }
  // Expects failure and returns the message. An unexpected success is reported together with the
  // value it produced.
  std::string error(const std::string& command, const json& body, PageId page = 1) {
    auto invocation = call(command, body, page);
    EXPECT_TRUE(invocation->error) << command << " succeeded: " << invocation->value.value_or("");
    return invocation->error.value_or("");
  }
  // A new item or menu: its handle.
  ResourceId make(const std::string& kind, const json& options, PageId page = 1) {
    // The reply to new is an array: element 0 is the resource handle and element 1 is the
    // page-side id, as the first test shows.
    return ok("new", {{"kind", kind}, {"options", options}}, page)[0].get<ResourceId>();
  }
  // A new item whose choices go to `channel`.
  ResourceId make_heard(const std::string& kind, const json& options,
                        std::shared_ptr<RecordingChannel>& channel, PageId page = 1) {
    // A channel reference is the channel prefix followed by a number. The invocation exposes a
    // RecordingChannel under that same string, and the lookup after the call reads it.
    const std::string reference = std::string(kChannelPrefix) + "7";
    auto invocation =
        call("new", {{"kind", kind}, {"options", options}, {"handler", reference}}, page);
    EXPECT_TRUE(invocation->value) << invocation->error.value_or("");
    channel = invocation->channels[reference];
    // The fallback "[0]" turns a failed creation into handle 0, so json::parse does not throw on
    // an empty value.
    return json::parse(invocation->value.value_or("[0]"))[0].get<ResourceId>();
  }
  Menu snapshot(ResourceId rid, PageId page = 1) {
    // A typed lookup in page `page`'s table. A handle of another kind or another page fails, and
    // the test then compares against an empty Menu.
    auto menu = app.resources().get<MenuResource>(page, rid);
    EXPECT_TRUE(menu) << (menu ? "" : menu.error().message);
    return menu ? menu.value()->snapshot() : Menu{};
  }
  // The native id the shell reports when the item is chosen.
  std::string native_id(ResourceId menu, size_t index, PageId page = 1) {
    // at() throws on an index past the end, which gtest reports as a failure, so a wrong index
    // cannot read past the items.
    return snapshot(menu, page).items.at(index).id;
  }

  testing::RecordingApp app;
  RecordingDisplay display;
  MenuService service{"Orvu", display};
};

TEST_F(Menus, AMenuBuiltFromOptionsShowsEveryKindWithIdsOnlyTheServiceKnows) {
  const json answer = ok(
      "new",
      {{"kind", "Menu"},
       {"options",
        {{"id", "main-menu"},
         {"items",
          json::array({
              {{"id", "quit"}, {"text", "&Quit"}, {"accelerator", "CmdOrCtrl+Q"}},
              {{"id", "pin"}, {"text", "Pin"}, {"checked", true}},
              {{"item", "Separator"}},
              {{"item", "Copy"}},
              {{"text", "More"}, {"items", json::array({{{"text", "Deep"}, {"enabled", false}}})}},
          })}}}});
  // The reply pairs the new menu's handle with the id given in its options.
  EXPECT_EQ(answer[1], "main-menu");
  const Menu menu = snapshot(answer[0].get<ResourceId>());
  // The & mnemonic marker stays in the label. The predefined Copy takes its own default label and
  // renders in parentheses. The disabled Deep item sits inside its submenu's braces.
  EXPECT_EQ(shown(menu), "&Quit [Pin] --- (&Copy) More>{Deep~}");

  // The page's "quit" is not the program's "quit": natively it is a number under the prefix.
  const MenuItem& quit = menu.items[0];
  EXPECT_TRUE(quit.id.starts_with(page_menu::kNativePrefix)) << quit.id;
  EXPECT_NE(quit.id, menu.items[1].id);
  // CmdOrCtrl+Q is expected to come out as the control modifier with key Q.
  EXPECT_EQ(quit.accelerator, (Accelerator{.control = true, .key = "Q"}));
  // A predefined item given no accelerator takes the default for its kind.
  EXPECT_EQ(menu.items[3].accelerator, default_accelerator(PredefinedMenuItem::Copy));

  // Generated ids for items the page did not name; the kinds as the page names them.
  const json items = ok("items", {{"rid", answer[0]}});
  // items answers one [handle, kind] pair for each top-level entry. The submenu's own child is not
  // listed here.
  ASSERT_EQ(items.size(), 5u);
  std::vector<std::string> kinds;
  for (const json& pair : items) kinds.push_back(pair[1]);
  // The separator reports as Predefined, the same kind as Copy.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"MenuItem", "Check", "Predefined", "Predefined", "Submenu"}));
  EXPECT_EQ(ok("text", {{"rid", items[4][0]}}), "More");
  // The same item answers with the same handle every time.
  EXPECT_EQ(ok("items", {{"rid", answer[0]}}), items);
  // get finds an entry by its page-side id and answers the same pair items gave. An unknown id
  // answers null, not an error.
  EXPECT_EQ(ok("get", {{"rid", answer[0]}, {"id", "pin"}}), items[1]);
  EXPECT_EQ(ok("get", {{"rid", answer[0]}, {"id", "nothing"}}), nullptr);
}

TEST_F(Menus, AChosenItemReachesOnlyThePageThatMadeItWithItsOwnId) {
  std::shared_ptr<RecordingChannel> mine, theirs;
  // Both pages use the page-side id quit, so routing must go by native id and page, not by that
  // text.
  const ResourceId my_item = make_heard("MenuItem", {{"id", "quit"}, {"text", "Quit"}}, mine, 1);
  const ResourceId their_item =
      make_heard("MenuItem", {{"id", "quit"}, {"text", "Quit"}}, theirs, 2);
  const ResourceId my_menu = make("Menu", {{"items", json::array({my_item})}}, 1);
  const ResourceId their_menu = make("Menu", {{"items", json::array({their_item})}}, 2);

  // None of these maps to a page item: the program's bare id, an unknown number under the prefix,
  // and a tail that is not a number. Each one must be ignored without reaching any channel.
  app.choose_menu_item("quit");  // the program's own item
  app.choose_menu_item(std::string(page_menu::kNativePrefix) + "999999");
  app.choose_menu_item(std::string(page_menu::kNativePrefix) + "1x");
  EXPECT_TRUE(mine->messages.empty());
  EXPECT_TRUE(theirs->messages.empty());

  app.choose_menu_item(native_id(my_menu, 0, 1));
  // The handler receives the page-side id encoded as a JSON string, never the native id.
  EXPECT_EQ(mine->messages, std::vector<std::string>{"\"quit\""});
  EXPECT_TRUE(theirs->messages.empty());
  app.choose_menu_item(native_id(their_menu, 0, 2));
  EXPECT_EQ(theirs->messages, std::vector<std::string>{"\"quit\""});

  // A choice from a menu shown before the item was disabled is dropped.
  ok("set_enabled", {{"rid", my_item}, {"enabled", false}});
  app.choose_menu_item(native_id(my_menu, 0, 1));
  // The count stays at one because this choice comes after set_enabled false.
  EXPECT_EQ(mine->messages.size(), 1u);
}

TEST_F(Menus, ItemsMadeInsideAMenuReportToTheirOwnChannelElseTheCallsOne) {
  const std::string call_channel = std::string(kChannelPrefix) + "1";
  const std::string own_channel = std::string(kChannelPrefix) + "2";
  // The call's handler covers items that name none. Item a names its own channel, so its choice
  // must go there and not to the call's channel.
  auto made =
      call("new", {{"kind", "Menu"},
                   {"handler", call_channel},
                   {"options",
                    {{"items", json::array({{{"id", "a"}, {"text", "A"}, {"handler", own_channel}},
                                            {{"id", "b"}, {"text", "B"}}})}}}});
  ASSERT_TRUE(made->value);
  const ResourceId menu = json::parse(*made->value)[0].get<ResourceId>();
  // Choosing a and then b should put exactly one message on each channel.
  app.choose_menu_item(native_id(menu, 0));
  app.choose_menu_item(native_id(menu, 1));
  EXPECT_EQ(made->channels[own_channel]->messages, std::vector<std::string>{"\"a\""});
  EXPECT_EQ(made->channels[call_channel]->messages, std::vector<std::string>{"\"b\""});
}

TEST_F(Menus, ChoosingACheckItemTogglesItAndShowsTheMenuWholeAgain) {
  std::shared_ptr<RecordingChannel> heard;
  const ResourceId pin =
      make_heard("Check", {{"id", "pin"}, {"text", "Pin"}, {"checked", false}}, heard);
  // An entry may also be given as a [handle, kind] pair, the same shape that items answers.
  const ResourceId menu = make("Menu", {{"items", json::array({json::array({pin, "Check"})})}});
  std::vector<std::string> seen;
  // watch returns a handle. The callback receives the whole menu after each change for as long as
  // that handle lives.
  auto watch = app.resources().get<MenuResource>(1, menu).value()->watch(
      [&](const Menu& shown_menu) { seen.push_back(shown(shown_menu)); });

  // Choosing the check item notifies the page and also flips its state, which gives the first
  // watched rendering, [Pin].
  app.choose_menu_item(native_id(menu, 0));
  EXPECT_EQ(heard->messages, std::vector<std::string>{"\"pin\""});
  EXPECT_EQ(ok("is_checked", {{"rid", pin}}), true);
  ok("set_checked", {{"rid", pin}, {"checked", false}});
  // Two renderings only: one for the toggle by choice, one for set_checked false.
  EXPECT_EQ(seen, (std::vector<std::string>{"[Pin]", "[ ]Pin"}));

  // Dropping the watch handle unsubscribes, so the next edit adds nothing to seen.
  watch.reset();
  ok("set_checked", {{"rid", pin}, {"checked", true}});
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Menus, EveryEditShowsTheWholeMenuToItsWatchersAtEveryLevel) {
  const ResourceId a = make("MenuItem", {{"text", "A"}});
  const ResourceId b = make("MenuItem", {{"text", "B"}});
  const ResourceId c = make("MenuItem", {{"text", "C"}});
  const ResourceId sub = make("Submenu", {{"text", "Sub"}});
  // An empty options object makes an empty menu.
  const ResourceId menu = make("Menu", {});
  std::vector<std::string> seen;
  auto watch = app.resources().get<MenuResource>(1, menu).value()->watch(
      [&](const Menu& shown_menu) { seen.push_back(shown(shown_menu)); });

  // Each step runs one command and gives the full rendering expected both from the watcher and
  // from a new snapshot. Position 99 is past the end and appends, so C lands last. set_enabled on
  // the submenu leaves the text unchanged because shown() marks only Normal items; the later check
  // of items[0].enabled covers it.
  const struct {
    const char* command;
    json body;
    const char* expected;
  } steps[] = {
      {"append", {{"rid", menu}, {"items", json::array({a, b})}}, "A B"},
      {"prepend", {{"rid", menu}, {"items", json::array({c})}}, "C A B"},
      {"insert", {{"rid", menu}, {"items", json::array({sub})}, {"position", 1}}, "C Sub>{} A B"},
      {"append", {{"rid", sub}, {"items", json::array({{{"text", "New"}}})}}, "C Sub>{New} A B"},
      // The same item may be shown in two places; one edit shows in both.
      {"append", {{"rid", sub}, {"items", json::array({a})}}, "C Sub>{New A} A B"},
      {"set_text", {{"rid", a}, {"text", "A2"}}, "C Sub>{New A2} A2 B"},
      {"remove", {{"rid", menu}, {"item", json::array({c, "MenuItem"})}}, "Sub>{New A2} A2 B"},
      {"insert",
       {{"rid", menu}, {"items", json::array({c})}, {"position", 99}},
       "Sub>{New A2} A2 B C"},
      {"remove_at", {{"rid", sub}, {"position", 0}}, "Sub>{A2} A2 B C"},
      {"set_enabled", {{"rid", sub}, {"enabled", false}}, "Sub>{A2} A2 B C"},
  };
  for (const auto& step : steps) {
    ok(step.command, step.body);
    // The ASSERT stops the loop when a command produced no notification, since back() on an empty
    // vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), step.expected) << step.command;
    EXPECT_EQ(shown(snapshot(menu)), step.expected) << step.command;
  }
  EXPECT_FALSE(snapshot(menu).items[0].enabled);
  // Exactly one notification per step, even when an edited item appears in two places.
  EXPECT_EQ(seen.size(), std::size(steps));

  // After the steps the menu is Sub A2 B C, so position 3 is C, and remove_at answers its [handle,
  // kind] pair.
  const json removed = ok("remove_at", {{"rid", menu}, {"position", 3}});
  EXPECT_EQ(removed[0], c);
  EXPECT_EQ(removed[1], "MenuItem");
  // Three entries are left, so position 3 is now past the end, and remove_at answers null instead
  // of an error.
  EXPECT_EQ(ok("remove_at", {{"rid", menu}, {"position", 3}}), nullptr);
  // remove, unlike remove_at, is an error when the item is absent. It also accepts the bare handle
  // c without a kind.
  EXPECT_EQ(error("remove", {{"rid", menu}, {"item", c}}), "the item is not in this menu");
}

TEST_F(Menus, HandlesArePerPageAndOfTheirKind) {
  const ResourceId menu = make("Menu", {});
  const ResourceId item = make("MenuItem", {{"text", "Item"}});
  const ResourceId check = make("Check", {{"text", "Check"}});
  const ResourceId theirs = make("MenuItem", {{"text", "Theirs"}}, 2);
  // Images live in the same per-page table as menus, so an image handle can be passed where a menu
  // item is expected and must be rejected by kind.
  const ResourceId image =
      app.resources().add(1, std::make_shared<ImageResource>(Icon{1, 1, {1, 2, 3, 4}})).value();
  const ResourceId closed = make("MenuItem", {{"text", "Closed"}});
  // A closed handle must behave exactly like one that was never issued.
  ASSERT_TRUE(app.resources().close(1, closed));
  const auto invalid = [](ResourceId rid) {
    return "resource id " + std::to_string(rid) + " is not valid";
  };

  // An unknown number, another page's handle and a closed handle all get the same not-valid text.
  // A live handle of the wrong kind gets a text naming both its kind and the kind required.
  const struct {
    const char* command;
    json body;
    std::string expected;
  } cases[] = {
      {"text", {{"rid", 424242}}, invalid(424242)},
      {"text", {{"rid", theirs}}, invalid(theirs)},
      {"text", {{"rid", closed}}, invalid(closed)},
      {"append", {{"rid", menu}, {"items", json::array({theirs})}}, invalid(theirs)},
      {"text",
       {{"rid", menu}},
       "resource id " + std::to_string(menu) + " is a menu, not a menu item"},
      {"set_checked",
       {{"rid", item}, {"checked", true}},
       "resource id " + std::to_string(item) + " is a menu item, not a check menu item"},
      {"set_icon",
       {{"rid", check}, {"icon", image}},
       "resource id " + std::to_string(check) + " is a check menu item, not an icon menu item"},
      {"append",
       {{"rid", item}, {"items", json::array()}},
       "resource id " + std::to_string(item) + " is a menu item, not a menu"},
      {"append",
       {{"rid", menu}, {"items", json::array({image})}},
       "resource id " + std::to_string(image) + " is an image, not a menu item"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"text", "I"}, {"icon", item}}}},
       "resource id " + std::to_string(item) + " is a menu item, not an image"},
      {"set_as_app_menu",
       {{"rid", check}},
       "resource id " + std::to_string(check) + " is a check menu item, not a menu"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error(c.command, c.body), c.expected) << c.command << " " << c.body;
  // The other page's handle works for that page.
  EXPECT_EQ(ok("text", {{"rid", theirs}}, 2), "Theirs");
  // A page's menu is what trays and windows take; an item is not.
  EXPECT_TRUE(app.resources().get<MenuResource>(1, menu));
  // A plain item is not a MenuResource, so the typed lookup fails for it.
  EXPECT_FALSE(app.resources().get<MenuResource>(1, item));
}

TEST_F(Menus, BadArgumentsGetTheReadersTexts) {
  const ResourceId item = make("MenuItem", {{"text", "Item"}});
  // Argument errors name the key and the command, then the reader's own message. popup on an item
  // fails on the handle's kind, and the unknown window never appears in the text. The two
  // macOS-only commands are refused on this platform whatever handle they carry.
  const struct {
    const char* command;
    json body;
    std::string expected;
  } cases[] = {
      {"new", json::object(),
       "invalid args `kind` for command `new`: command new missing required key kind"},
      {"new",
       {{"kind", "Window"}},
       "invalid args `kind` for command `new`: unknown menu kind string \"Window\", expected Menu, "
       "Submenu, "
       "MenuItem, Check, Icon or Predefined"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"enabled", true}}}},
       "invalid args `text` for command `new`: command new missing required key text"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", 5}}}},
       "invalid args `text` for command `new`: invalid type: integer `5`, expected a string"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Hyper+K"}}}},
       "invalid args `accelerator` for command `new`: unknown modifier `Hyper` in accelerator"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Services"}}}},
       "invalid args `item` for command `new`: predefined item `Services` is not available here"},
      {"new",
       {{"kind", "Menu"}, {"handler", "not a channel"}},
       "invalid args `handler` for command `new`: expected a channel"},
      {"set_text",
       {{"rid", item}},
       "invalid args `text` for command `set_text`: command set_text missing required key text"},
      {"text",
       {{"rid", -1}},
       "invalid args `rid` for command `text`: invalid type: integer `-1`, expected u64"},
      {"popup",
       {{"rid", item}, {"window", "nowhere"}},
       "resource id " + std::to_string(item) + " is a menu item, not a menu"},
      {"set_as_help_menu_for_nsapp",
       {{"rid", item}},
       "set_as_help_menu_for_nsapp is only available on macOS"},
      {"set_as_windows_menu_for_nsapp",
       {{"rid", item}},
       "set_as_windows_menu_for_nsapp is only available on macOS"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error(c.command, c.body), c.expected) << c.command << " " << c.body;

  // A bytes payload carries no keys, so even a command that needs only rid is refused. The text
  // says the payload was bytes.
  auto bytes = std::make_shared<FakeInvocation>("plugin:menu|text", BytesBody{{1, 2}});
  ASSERT_TRUE(service.handle_command(app, bytes));
  EXPECT_EQ(bytes->error,
            "invalid args `rid` for command `text`: command text expected a value for key rid but "
            "the IPC call used a bytes payload");
  auto other = std::make_shared<FakeInvocation>("plugin:menu|close", "{}");
  // For a command outside the menu set, handle_command returns false, and no reply is expected.
  EXPECT_FALSE(service.handle_command(app, other));
}

TEST_F(Menus, HugeMenusAreRefusedAndLeftAsTheyWere) {
  const ResourceId menu = make("Menu", {{"items", json::array({{{"text", "Keep"}}})}});
  json many = json::array();
  // kMaxEntries new items on top of the existing Keep must be refused as a whole.
  for (size_t i = 0; i < page_menu::kMaxEntries; ++i) many.push_back({{"text", "x"}});
  EXPECT_EQ(error("append", {{"rid", menu}, {"items", many}}),
            "a menu may show at most 2000 entries");
  // The refused append left the menu unchanged: all or nothing.
  EXPECT_EQ(shown(snapshot(menu)), "Keep");

  // A submenu shown twice in a submenu shown twice ...: the sizes double and are stopped.
  ResourceId level =
      make("Submenu", {{"text", "s"}, {"items", json::array({{{"text", "x"}}, {{"text", "y"}}})}});
  std::string refused;
  // Each new level holds the previous level twice, and repeated entries count each time they
  // appear, so the count more than doubles per level. The loop stops at the first refusal; the cap
  // of 40 only ends a run that is never refused.
  for (int i = 0; i < 40 && refused.empty(); ++i) {
    const ResourceId outer = make("Submenu", {{"text", "s"}});
    auto answer = call("append", {{"rid", outer}, {"items", json::array({level, level})}});
    if (answer->error) refused = *answer->error;
    level = outer;
  }
  EXPECT_EQ(refused, "a menu may show at most 2000 entries");

  // Deep nesting, made inline or by handles.
  json nested = {{"text", "leaf"}};
  // Twenty inline levels around a leaf pass the nesting limit inside a single new call.
  for (int i = 0; i < 20; ++i) nested = {{"text", "s"}, {"items", json::array({nested})}};
  EXPECT_EQ(error("new", {{"kind", "Menu"}, {"options", {{"items", json::array({nested})}}}}),
            "menus may nest at most 16 levels deep");
  // The same depth built by handles: each pass appends a new submenu to the previous deepest one,
  // so the chain grows one level per pass until the service refuses.
  ResourceId deepest = make("Submenu", {{"text", "s"}});
  const ResourceId top = deepest;
  std::string too_deep;
  for (int i = 0; i < 20 && too_deep.empty(); ++i) {
    const ResourceId child = make("Submenu", {{"text", "s"}});
    auto answer = call("append", {{"rid", deepest}, {"items", json::array({child})}});
    if (answer->error) too_deep = *answer->error;
    deepest = child;
  }
  EXPECT_EQ(too_deep, "menus may nest at most 16 levels deep");

  // A submenu inside itself, directly or further down, and a menu inside a menu.
  const ResourceId inner = ok("items", {{"rid", top}})[0][0].get<ResourceId>();
  EXPECT_EQ(error("append", {{"rid", inner}, {"items", json::array({top})}}),
            "a submenu cannot be an entry of itself");
  EXPECT_EQ(error("append", {{"rid", top}, {"items", json::array({top})}}),
            "a submenu cannot be an entry of itself");
  // An inline entry of kind Menu is refused even inside an append; only submenus nest.
  EXPECT_EQ(error("append", {{"rid", menu}, {"items", json::array({{{"kind", "Menu"}}})}}),
            "a menu cannot be an entry of another menu; use a submenu");

  // Long texts are refused.
  const std::string long_text(page_menu::kMaxTextBytes + 1, 'x');
  // One byte past kMaxTextBytes. It is checked both at creation and in set_text, and the refused
  // set_text keeps the old text.
  EXPECT_EQ(error("new", {{"kind", "MenuItem"}, {"options", {{"text", long_text}}}}),
            "menu text is too long: at most 2048 bytes");
  const ResourceId item = make("MenuItem", {{"text", "ok"}});
  EXPECT_EQ(error("set_text", {{"rid", item}, {"text", long_text}}),
            "menu text is too long: at most 2048 bytes");
  EXPECT_EQ(ok("text", {{"rid", item}}), "ok");
}

TEST_F(Menus, WindowAndApplicationMenusFollowEditsAndGoWithThePage) {
  // Windows must exist in the app for set_as_window_menu to find them by label.
  app.add_window({.label = "main"});
  app.add_window({.label = "mini"});
  const ResourceId item = make("MenuItem", {{"text", "One"}});
  const ResourceId menu = make("Menu", {{"items", json::array({item})}});
  const ResourceId other = make("Menu", {{"items", json::array({{{"text", "Other"}}})}}, 2);

  EXPECT_EQ(error("set_as_window_menu", {{"rid", menu}, {"window", "nowhere"}}),
            "window not found");
  // With no window given, the menu goes to the caller's window, which call() sets to main.
  ok("set_as_window_menu", {{"rid", menu}});  // the caller's window
  ok("set_as_app_menu", {{"rid", menu}});
  // Page 2 puts its own menu on another window; it must survive page 1 closing.
  ok("set_as_window_menu", {{"rid", other}, {"window", "mini"}}, 2);
  // One text edit must reach both the installed window menu and the installed application menu.
  ok("set_text", {{"rid", item}, {"text", "Two"}});
  ASSERT_TRUE(display.window_menus["main"]);
  EXPECT_EQ(shown(*display.window_menus["main"]), "Two");
  ASSERT_FALSE(display.app_menus.empty());
  EXPECT_EQ(shown(*display.app_menus.back()), "Two");

  // The position accepts a fractional y and the Physical type. The pop-up goes to the caller's
  // window, main.
  ok("popup", {{"rid", menu}, {"at", {{"x", 10}, {"y", 20.5}, {"type", "Physical"}}}});
  ASSERT_EQ(display.popups.size(), 1u);
  EXPECT_EQ(display.popups[0].window, "main");
  ASSERT_TRUE(display.popups[0].at);
  EXPECT_EQ(display.popups[0].at->y, 20.5);
  EXPECT_TRUE(display.popups[0].at->physical);
  EXPECT_EQ(error("popup", {{"rid", menu}, {"at", {{"x", 1}, {"y", 1}, {"type", "Inches"}}}}),
            "invalid args `type` for command `popup`: unknown position type string \"Inches\", "
            "expected Logical or "
            "Physical");

  // The page goes: its pop-up closes, main and the application get the program's menus back,
  // and what the other page set stays.
  service.page_closed(app, 1);
  EXPECT_FALSE(*display.popups[0].open);
  EXPECT_FALSE(display.window_menus["main"]);
  EXPECT_FALSE(display.app_menus.back());
  ASSERT_TRUE(display.window_menus["mini"]);
  EXPECT_EQ(shown(*display.window_menus["mini"]), "Other");
  app.resources().close_page(1);

  // Nothing of the closed page is shown again after the fact.
  const size_t app_menus = display.app_menus.size();
  ok("append", {{"rid", other}, {"items", json::array({{{"text", "More"}}})}}, 2);
  EXPECT_EQ(shown(*display.window_menus["mini"]), "Other More");
  // Page 2's edit updates its own window menu but must not send the application menu again, since
  // page 1 had set that one.
  EXPECT_EQ(display.app_menus.size(), app_menus);
}

TEST_F(Menus, TheDefaultMenuIsAPageMenuTitledForTheProduct) {
  // create_default builds page resources whose labels use the product name the service was
  // constructed with.
  const json answer = ok("create_default", json::object());
  EXPECT_EQ(shown(snapshot(answer[0].get<ResourceId>())),
            "Orvu>{(About Orvu) --- (Hide Orvu) (Hide Others) (Show All) --- (Quit Orvu)} "
            "Edit>{(Undo) (Redo) --- (Cu&t) (&Copy) (&Paste) (Select &All)}");
  const json submenus = ok("items", {{"rid", answer[0]}});
  EXPECT_EQ(submenus[1][1], "Submenu");
  const json edit_items = ok("items", {{"rid", submenus[1][0]}});
  // The defaults are ordinary handles the page can edit. edit_items[2] is the separator, which
  // refuses text.
  EXPECT_EQ(error("set_text", {{"rid", edit_items[2][0]}, {"text", "x"}}),
            "a separator has no text");
  ok("set_text", {{"rid", edit_items[0][0]}, {"text", "Undo Typing"}});
  // The edit made through the item's handle shows in its submenu's snapshot.
  EXPECT_EQ(snapshot(submenus[1][0].get<ResourceId>()).items[0].label, "Undo Typing");
}

TEST_F(Menus, IconItemsShowTheImageTheyWereGiven) {
  auto image = std::make_shared<ImageResource>(Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}});
  const ResourceId rid = app.resources().add(1, image).value();
  const ResourceId icon = make("Icon", {{"text", "Pic"}, {"icon", rid}});
  const ResourceId menu = make("Menu", {{"items", json::array({icon})}});
  // The item holds the image resource's Icon by shared pointer, so the snapshot points at the
  // resource's own member.
  ASSERT_TRUE(snapshot(menu).items[0].icon);
  EXPECT_EQ(snapshot(menu).items[0].icon.get(), &image->icon);  // shared, not copied

  // The item keeps its image after the page lets go of the image's handle.
  ASSERT_TRUE(app.resources().close(1, rid));
  image.reset();
  // 8 bytes is 2 by 1 pixels at 4 bytes each, still readable after both the handle and the local
  // pointer are gone.
  EXPECT_EQ(snapshot(menu).items[0].icon->rgba.size(), 8u);
  // A null icon clears the image from the item.
  ok("set_icon", {{"rid", icon}, {"icon", nullptr}});
  EXPECT_FALSE(snapshot(menu).items[0].icon);

  const ResourceId broken =
      app.resources().add(1, std::make_shared<ImageResource>(Icon{4, 4, {1}})).value();
  // 4 by 4 pixels at 4 bytes each would need 64 bytes, but the image has 1, so set_icon refuses
  // it.
  EXPECT_EQ(error("set_icon", {{"rid", icon}, {"icon", broken}}),
            "the icon's pixels do not match its size");
}

}  // namespace
}  // namespace shell
