/*
 * Checks shortcut text parsing and the registry that decides which owner holds each global
 * shortcut. parse_shortcut turns text such as "Ctrl+Shift+K" into modifiers and exactly one key,
 * reading CommandOrControl as Control on Linux and as Super on macOS, and describe gives a
 * canonical text back. The registry grabs a shortcut through a ShortcutGrabber for its first
 * holder and refuses later holders with a message that names what kind of holder it is. It routes
 * each report only to the holder's callback and ungrabs when holders give up or when the registry
 * itself is destroyed. The recording grabber keeps the grabbed descriptions in a set owned by the
 * fixture, so tests read the grab state directly.
 */
#include <gtest/gtest.h>

#include <set>

#include "shortcut_parser.h"
#include "shortcut_registry.h"

namespace shell {
namespace {

Shortcut make(Modifiers modifiers, KeyCode key) { return Shortcut{modifiers, key}; }

TEST(ShortcutParser, ReadsModifiersAndKeysInEverySpelling) {
  struct Case {
    const char* text;
    Shortcut on_linux;
    Shortcut on_mac;
  };
  // The designated initializers name only the flags that are set, and the rest default to off. The
  // Linux and macOS expectations differ only where CommandOrControl picks control or super.
  const Modifiers ctrl_shift{.shift = true, .control = true};
  const Modifiers super_shift{.super = true, .shift = true};
  const Case cases[] = {
      {"CommandOrControl+Shift+K", make(ctrl_shift, KeyCode::KeyK),
       make(super_shift, KeyCode::KeyK)},
      {"cmdorctrl + shift + k", make(ctrl_shift, KeyCode::KeyK), make(super_shift, KeyCode::KeyK)},
      {"Shift+CmdOrControl+KeyK", make(ctrl_shift, KeyCode::KeyK),
       make(super_shift, KeyCode::KeyK)},
      {"Super+Shift+T", make(super_shift, KeyCode::KeyT), make(super_shift, KeyCode::KeyT)},
      {"Meta+Shift+t", make(super_shift, KeyCode::KeyT), make(super_shift, KeyCode::KeyT)},
      {"Cmd+Shift+T", make(super_shift, KeyCode::KeyT), make(super_shift, KeyCode::KeyT)},
      {"Option+F4", make({.alt = true}, KeyCode::F4), make({.alt = true}, KeyCode::F4)},
      {"Alt+f24", make({.alt = true}, KeyCode::F24), make({.alt = true}, KeyCode::F24)},
      {"Ctrl+Alt+Delete", make({.control = true, .alt = true}, KeyCode::Delete),
       make({.control = true, .alt = true}, KeyCode::Delete)},
      {"Control+7", make({.control = true}, KeyCode::Digit7),
       make({.control = true}, KeyCode::Digit7)},
      {"Control+Digit0", make({.control = true}, KeyCode::Digit0),
       make({.control = true}, KeyCode::Digit0)},
      {"Shift+Return", make({.shift = true}, KeyCode::Enter),
       make({.shift = true}, KeyCode::Enter)},
      {"Ctrl+Esc", make({.control = true}, KeyCode::Escape),
       make({.control = true}, KeyCode::Escape)},
      {"Ctrl+Space", make({.control = true}, KeyCode::Space),
       make({.control = true}, KeyCode::Space)},
      {"Ctrl+Up", make({.control = true}, KeyCode::ArrowUp),
       make({.control = true}, KeyCode::ArrowUp)},
      {"Ctrl+PageDown", make({.control = true}, KeyCode::PageDown),
       make({.control = true}, KeyCode::PageDown)},
      {"Ctrl+-", make({.control = true}, KeyCode::Minus), make({.control = true}, KeyCode::Minus)},
      {"Ctrl+/", make({.control = true}, KeyCode::Slash), make({.control = true}, KeyCode::Slash)},
      {"Ctrl+BracketLeft", make({.control = true}, KeyCode::BracketLeft),
       make({.control = true}, KeyCode::BracketLeft)},
      {"F13", make({}, KeyCode::F13), make({}, KeyCode::F13)},
  };
  for (const Case& c : cases) {
    auto on_linux = parse_shortcut(c.text, Platform::Linux);
    auto on_mac = parse_shortcut(c.text, Platform::MacOS);
    // If the Linux parse failed, its error is printed; otherwise the failing one must be the macOS
    // parse.
    ASSERT_TRUE(on_linux && on_mac)
        << c.text << ": " << (on_linux ? on_mac : on_linux).error().message;
    EXPECT_EQ(on_linux.value(), c.on_linux) << c.text << " gave " << describe(on_linux.value());
    EXPECT_EQ(on_mac.value(), c.on_mac) << c.text << " gave " << describe(on_mac.value());
  }
}

TEST(ShortcutParser, RefusesWhatIsNotOneKeyWithModifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "the shortcut is empty"},
      {"  ", "the shortcut is empty"},
      {"Ctrl+Shift", "`Ctrl+Shift` has no key"},
      {"Ctrl+A+B", "`Ctrl+A+B` has more than one key"},
      {"Ctrl++A", "`Ctrl++A` has an empty part"},
      {"Ctrl+A+", "`Ctrl+A+` has an empty part"},
      {"Ctrl+Hyper+A", "`Ctrl+Hyper+A`: unknown key `Hyper`"},
      {"Ctrl+F25", "`Ctrl+F25`: unknown key `F25`"},
      {"Ctrl+F0", "`Ctrl+F0`: unknown key `F0`"},
      {"Ctrl+F01", "`Ctrl+F01`: unknown key `F01`"},
      {"Ctrl+é", "`Ctrl+é`: unknown key `é`"},
      {"Ctrl+KeyAB", "`Ctrl+KeyAB`: unknown key `KeyAB`"},
      {"AltGr+K", "`AltGr+K`: AltGr cannot be part of a global shortcut"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_shortcut(text, Platform::Linux);
    // An unexpected success is shown as its description in angle brackets, so the mismatch reports
    // what was parsed.
    EXPECT_EQ(parsed ? "<" + describe(parsed.value()) + ">" : parsed.error().message, error)
        << text;
  }
}

TEST(ShortcutParser, EveryKeyReadsBackFromItsDescription) {
  // Casts each index to KeyCode, so the round trip covers codes 0 through kKeyCodeCount - 1 with
  // Super and Control held. It checks that describe writes every key in a spelling the parser
  // reads back to the same shortcut.
  for (int index = 0; index < kKeyCodeCount; ++index) {
    const Shortcut shortcut{{.super = true, .control = true}, static_cast<KeyCode>(index)};
    auto parsed = parse_shortcut(describe(shortcut), Platform::Linux);
    ASSERT_TRUE(parsed) << describe(shortcut) << ": " << parsed.error().message;
    EXPECT_EQ(parsed.value(), shortcut) << describe(shortcut);
  }
}

// Records what would be grabbed. The X server's side is exercised end to end; here a stand-in
// lets each rule of ownership be checked alone, including a refusal by another client.
class RecordingGrabber final : public ShortcutGrabber {
 public:
  // grabbed is held by reference, so the fixture sees every grab and ungrab. taken lists
  // descriptions that another client holds, and grabbing any of them fails.
  explicit RecordingGrabber(std::set<std::string>& grabbed, std::set<std::string> taken = {})
      : grabbed_(grabbed), taken_(std::move(taken)) {}
  Status grab(const Shortcut& shortcut) override {
    // A taken shortcut fails before anything is recorded, so a refused grab never appears in the
    // grabbed set.
    if (taken_.count(describe(shortcut))) {
      return make_error("the global shortcut " + describe(shortcut) +
                        " is already taken by another program");
    }
    grabbed_.insert(describe(shortcut));
    return {};
  }
  // Erasing by description matches the string that grab inserted, so an ungrab exactly undoes its
  // grab.
  void ungrab(const Shortcut& shortcut) override { grabbed_.erase(describe(shortcut)); }

 private:
  std::set<std::string>& grabbed_;
  std::set<std::string> taken_;
};

struct Registry : ::testing::Test {
  // Declared before registry, so it is destroyed after it. The grabber refers to this set, and the
  // registry's teardown ungrabs into it.
  std::set<std::string> grabbed;
  std::vector<std::string> heard;
  // In every test, Control+Alt+L counts as taken by another program.
  std::shared_ptr<ShortcutRegistry> registry = std::make_shared<ShortcutRegistry>(
      std::make_unique<RecordingGrabber>(grabbed, std::set<std::string>{"Control+Alt+L"}));

  // Returns a callback that records who heard which shortcut and whether it went down or up, e.g.
  // "page7 Control+Shift+K down".
  ShortcutReport listener(const std::string& who) {
    return [this, who](const Shortcut& shortcut, ShortcutState state) {
      heard.push_back(who + " " + describe(shortcut) +
                      (state == ShortcutState::Pressed ? " down" : " up"));
    };
  }
  std::string add(const Shortcut& shortcut, ShortcutOwner owner) {
    Status added = registry->add(
        shortcut, owner,
        listener(owner == kProgramOwner ? "program" : "page" + std::to_string(owner)));
    // Folds success and failure into one string, so refusals compare against their exact texts.
    return added ? "ok" : added.error().message;
  }
};

const Shortcut kSuperShiftT{{.super = true, .shift = true}, KeyCode::KeyT};
const Shortcut kCtrlShiftK{{.shift = true, .control = true}, KeyCode::KeyK};
const Shortcut kCtrlAltL{{.control = true, .alt = true}, KeyCode::KeyL};

TEST_F(Registry, EachCombinationHasOneHolderAndTheOthersAreToldWhichKind) {
  // program_shortcuts gives the program its own view of the registry, with its own listener. The
  // refusal texts below show its registrations count as the application's.
  auto program = program_shortcuts(registry, listener("program"));
  ASSERT_TRUE(program->register_shortcut(kSuperShiftT));
  EXPECT_EQ(add(kCtrlShiftK, 7), "ok");

  struct Case {
    Shortcut shortcut;
    ShortcutOwner owner;
    std::string error;
  };
  // The refusal text depends on who asks and who holds. A page is told whether the application,
  // this page or another page holds the shortcut; the program is told a page holds it. A shortcut
  // taken outside the registry reports the grabber's error.
  const Case refused[] = {
      {kSuperShiftT, 7,
       "the global shortcut Super+Shift+T is already registered by the application"},
      {kSuperShiftT, kProgramOwner, "the global shortcut Super+Shift+T is already registered"},
      {kCtrlShiftK, 8, "the global shortcut Control+Shift+K is already registered by another page"},
      {kCtrlShiftK, 7, "the global shortcut Control+Shift+K is already registered by this page"},
      {kCtrlShiftK, kProgramOwner,
       "the global shortcut Control+Shift+K is already registered by a page"},
      {kCtrlAltL, 7, "the global shortcut Control+Alt+L is already taken by another program"},
  };
  for (const Case& c : refused) EXPECT_EQ(add(c.shortcut, c.owner), c.error) << c.owner;
  // Only the two first holders were grabbed. The refusals neither grab again nor record
  // Control+Alt+L.
  EXPECT_EQ(grabbed, (std::set<std::string>{"Super+Shift+T", "Control+Shift+K"}));

  EXPECT_TRUE(program->is_registered(kSuperShiftT));
  // The program's view reports only its own shortcuts, while the registry reports any holder and
  // held_by names which one.
  EXPECT_FALSE(program->is_registered(kCtrlShiftK));
  EXPECT_TRUE(registry->is_registered(kCtrlShiftK));
  EXPECT_TRUE(registry->held_by(kCtrlShiftK, 7));
  EXPECT_FALSE(registry->held_by(kCtrlShiftK, 8));
}

TEST_F(Registry, EventsReachOnlyTheHolder) {
  auto program = program_shortcuts(registry, listener("program"));
  ASSERT_TRUE(program->register_shortcut(kSuperShiftT));
  EXPECT_EQ(add(kCtrlShiftK, 7), "ok");
  EXPECT_TRUE(registry->report(kCtrlShiftK, ShortcutState::Pressed));
  EXPECT_TRUE(registry->report(kSuperShiftT, ShortcutState::Pressed));
  EXPECT_TRUE(registry->report(kCtrlShiftK, ShortcutState::Released));
  // Reporting a shortcut that nobody holds returns false and calls no listener.
  EXPECT_FALSE(registry->report(kCtrlAltL, ShortcutState::Pressed));
  // Reports arrive in the order they were made, and each one reaches only its holder.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"page7 Control+Shift+K down", "program Super+Shift+T down",
                                      "page7 Control+Shift+K up"}));
}

TEST_F(Registry, AHolderGivesUpOnlyItsOwnAndAClosedPageEverything) {
  auto program = program_shortcuts(registry, listener("program"));
  ASSERT_TRUE(program->register_shortcut(kSuperShiftT));
  const Shortcut page_other{{.alt = true}, KeyCode::F4};
  EXPECT_EQ(add(kCtrlShiftK, 7), "ok");
  EXPECT_EQ(add(page_other, 7), "ok");

  // Removing requires being the holder. Page 7 cannot remove the program's shortcut, and page 8
  // cannot remove page 7's, which stays held.
  Status refused = registry->remove(kSuperShiftT, 7);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the global shortcut Super+Shift+T is not registered by this page");
  refused = registry->remove(kCtrlShiftK, 8);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(registry->held_by(kCtrlShiftK, 7));

  registry->remove_owner(8);
  // Page 8 holds nothing, so removing it as an owner leaves all three grabs.
  EXPECT_EQ(grabbed.size(), 3u);
  registry->remove_owner(7);
  // Removing page 7 ungrabs both of its shortcuts and keeps the program's.
  EXPECT_EQ(grabbed, std::set<std::string>{"Super+Shift+T"});
  // Free again: the next page takes it.
  EXPECT_EQ(add(kCtrlShiftK, 8), "ok");

  ASSERT_TRUE(program->unregister_shortcut(kSuperShiftT));
  // A second unregister fails because the first one already released the shortcut.
  EXPECT_EQ(program->unregister_shortcut(kSuperShiftT).error().message,
            "the global shortcut Super+Shift+T is not registered");
  EXPECT_EQ(grabbed, std::set<std::string>{"Control+Shift+K"});
}

TEST_F(Registry, GrabsEndWithTheRegistry) {
  EXPECT_EQ(add(kCtrlShiftK, 7), "ok");
  // Dropping the fixture's pointer destroys the registry here, and its destruction releases every
  // grab it still holds.
  registry.reset();
  EXPECT_TRUE(grabbed.empty());
}

}  // namespace
}  // namespace shell
