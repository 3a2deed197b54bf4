/*
 * Tests dispatch of the three own commands. dispatch looks a name up in CommandHandlers, reads its
 * arguments from a JSON or bytes Body and calls the matching routine, and it gives no result for
 * names it does not handle. answer_call runs the access check before any of that. The fixture
 * records every routine call, which lets the tests show that rejected calls run nothing. Error
 * texts are compared exactly, down to how each rejected JSON value is rendered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/commands.h"
#include "test_policy.h"

namespace orvu::bridge {
namespace {

// What the routines were called with; a call that should change nothing leaves it empty.
struct Recorded {
  // Each value passed to the set_mini_pinned routine, in call order.
  std::vector<bool> pinned;
  struct Task {
    std::string state;
    std::optional<std::string> title;
    std::optional<std::string> extra;
  };
  // Each call of the update_tray_task routine, in call order.
  std::vector<Task> tasks;
  // The number of show_main_window routine calls.
  int shown = 0;
};

class Commands : public ::testing::Test {
 protected:
  // The routines are listed in the order set_mini_pinned, update_tray_task, show_main_window. The
  // tray routine records its call and then fails with tray_error when that is non-empty.
  CommandHandlers handlers() {
    return {[this](bool pinned) { recorded.pinned.push_back(pinned); },
            [this](const std::string& state, const std::optional<std::string>& title,
                   const std::optional<std::string>& extra) -> shell::Status {
              recorded.tasks.push_back({state, title, extra});
              if (tray_error.empty()) return {};
              return shell::make_error(tray_error);
            },
            [this] { ++recorded.shown; }};
  }
  // Expects the name to be handled. Otherwise it returns a "not handled" error, so the later
  // message check fails as well.
  Reply run(std::string_view name, const Body& body) {
    auto reply = dispatch(name, body, handlers());
    EXPECT_TRUE(reply.has_value()) << name;
    return reply.value_or(Reply(shell::make_error("not handled")));
  }

  Recorded recorded;
  std::string tray_error;
};

Body json(const char* text) { return nlohmann::json::parse(text); }

// Builds the common text for an argument that cannot be read: the key, the command, then the
// detail.
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

std::string pinned_type(const std::string& found) {
  return invalid("pinned", "set_mini_pinned", "invalid type: " + found + ", expected a boolean");
}

std::string tray_type(const std::string& key, const std::string& found) {
  return invalid(key, "update_tray_task", "invalid type: " + found + ", expected a string");
}

// Used for every body that is not an object holding the exact key, including arrays, bare scalars
// and a key that differs only in case.
const std::string kMissingPinned =
    invalid("pinned", "set_mini_pinned", "command set_mini_pinned missing required key pinned");
const std::string kMissingState =
    invalid("state", "update_tray_task", "command update_tray_task missing required key state");

struct Rejection {
  const char* command;
  Body body;
  std::string error;
};

TEST_F(Commands, UnreadableArgumentsAreRejectedWithTheirExactTextAndRunNothing) {
  // Integers render as integer `n`. Floats always show a decimal part: 1e2 becomes 100.0 and 1e-7
  // is written out as 0.0000001. 18446744073709551616 is one past the largest unsigned 64-bit
  // value, so it is read as a double and shown as 18446744073709552000.0. For update_tray_task the
  // first bad field in the order state, title, extra is reported, e.g. a null state hides a bad
  // title.
  const Rejection cases[] = {
      {"set_mini_pinned", json(R"({})"), kMissingPinned},
      {"set_mini_pinned", json(R"({"Pinned": true})"), kMissingPinned},
      {"set_mini_pinned", json(R"([true])"), kMissingPinned},
      {"set_mini_pinned", json(R"(true)"), kMissingPinned},
      {"set_mini_pinned", json(R"(null)"), kMissingPinned},
      {"set_mini_pinned", json(R"("pinned")"), kMissingPinned},
      {"set_mini_pinned", json(R"({"pinned": "true"})"), pinned_type(R"(string "true")")},
      {"set_mini_pinned", json(R"({"pinned": ""})"), pinned_type(R"(string "")")},
      {"set_mini_pinned", json(R"({"pinned": "a\"b\\c\nd\u0001"})"),
       pinned_type(R"(string "a\"b\\c\nd\u{1}")")},
      {"set_mini_pinned", json(R"({"pinned": "été ✓"})"), pinned_type(R"(string "été ✓")")},
      {"set_mini_pinned", json(R"({"pinned": null})"), pinned_type("null")},
      {"set_mini_pinned", json(R"({"pinned": 5})"), pinned_type("integer `5`")},
      {"set_mini_pinned", json(R"({"pinned": -5})"), pinned_type("integer `-5`")},
      {"set_mini_pinned", json(R"({"pinned": 0})"), pinned_type("integer `0`")},
      {"set_mini_pinned", json(R"({"pinned": 18446744073709551615})"),
       pinned_type("integer `18446744073709551615`")},
      {"set_mini_pinned", json(R"({"pinned": -9223372036854775808})"),
       pinned_type("integer `-9223372036854775808`")},
      {"set_mini_pinned", json(R"({"pinned": 1.5})"), pinned_type("floating point `1.5`")},
      {"set_mini_pinned", json(R"({"pinned": 1.0})"), pinned_type("floating point `1.0`")},
      {"set_mini_pinned", json(R"({"pinned": 1e2})"), pinned_type("floating point `100.0`")},
      {"set_mini_pinned", json(R"({"pinned": -0.0})"), pinned_type("floating point `-0.0`")},
      {"set_mini_pinned", json(R"({"pinned": 0.1})"), pinned_type("floating point `0.1`")},
      {"set_mini_pinned", json(R"({"pinned": 1e-7})"), pinned_type("floating point `0.0000001`")},
      {"set_mini_pinned", json(R"({"pinned": 1e300})"),
       pinned_type("floating point `1" + std::string(300, '0') + ".0`")},
      {"set_mini_pinned", json(R"({"pinned": 1.7976931348623157e308})"),
       pinned_type("floating point `17976931348623157" + std::string(292, '0') + ".0`")},
      {"set_mini_pinned", json(R"({"pinned": -5e-324})"),
       pinned_type("floating point `-0." + std::string(323, '0') + "5`")},
      {"set_mini_pinned", json(R"({"pinned": 18446744073709551616})"),
       pinned_type("floating point `18446744073709552000.0`")},
      {"set_mini_pinned", json(R"({"pinned": []})"), pinned_type("sequence")},
      {"set_mini_pinned", json(R"({"pinned": {"value": true}})"), pinned_type("map")},
      {"set_mini_pinned", BytesPayload{},
       invalid("pinned", "set_mini_pinned",
               "command set_mini_pinned expected a value for key pinned but the IPC call used a "
               "bytes payload")},

      {"update_tray_task", json(R"({})"), kMissingState},
      {"update_tray_task", json(R"({"title": "Write"})"), kMissingState},
      {"update_tray_task", json(R"(["running"])"), kMissingState},
      {"update_tray_task", json(R"("running")"), kMissingState},
      {"update_tray_task", json(R"({"state": 5})"), tray_type("state", "integer `5`")},
      {"update_tray_task", json(R"({"state": null, "title": 5})"), tray_type("state", "null")},
      {"update_tray_task", json(R"({"state": "idle", "title": 5, "extra": 7})"),
       tray_type("title", "integer `5`")},
      {"update_tray_task", json(R"({"state": "idle", "title": [], "extra": 7})"),
       tray_type("title", "sequence")},
      {"update_tray_task", json(R"({"state": "idle", "extra": true})"),
       tray_type("extra", "boolean `true`")},
      {"update_tray_task", json(R"({"state": "idle", "extra": false})"),
       tray_type("extra", "boolean `false`")},
      {"update_tray_task", json(R"({"state": "idle", "extra": {}})"), tray_type("extra", "map")},
      {"update_tray_task", json(R"({"state": "idle", "title": 2.5})"),
       tray_type("title", "floating point `2.5`")},
      {"update_tray_task", BytesPayload{},
       invalid("state", "update_tray_task",
               "command update_tray_task expected a value for key state but the IPC call used a "
               "bytes payload")},
  };
  // Every case must fail with exactly its expected text.
  for (const Rejection& c : cases) {
    const Reply reply = run(c.command, c.body);
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error().message, c.error);
  }
  // None of the rejected calls reached a routine.
  EXPECT_TRUE(recorded.pinned.empty());
  EXPECT_TRUE(recorded.tasks.empty());
}

TEST_F(Commands, OptionalArgumentsOfABytesPayloadAreRejectedToo) {
  // Each kind reports a bytes payload, the optional one included.
  EXPECT_EQ(read_optional_string(BytesPayload{}, "update_tray_task", "title").error().message,
            invalid("title", "update_tray_task",
                    "command update_tray_task expected a value for key title but the IPC call used "
                    "a bytes payload"));
}

TEST_F(Commands, SetMiniPinnedStoresTheValue) {
  // Keys other than pinned are ignored.
  EXPECT_TRUE(run("set_mini_pinned", json(R"({"pinned": true})")));
  EXPECT_TRUE(run("set_mini_pinned", json(R"({"pinned": false, "other": "ignored"})")));
  EXPECT_EQ(recorded.pinned, (std::vector<bool>{true, false}));
  // A successful reply carries a JSON null value.
  EXPECT_EQ(run("set_mini_pinned", json(R"({"pinned": true})")).value(), nlohmann::json());
}

TEST_F(Commands, UpdateTrayTaskPassesStateTitleAndExtra) {
  // A null title or extra is treated like an absent one, while an empty string counts as present.
  // An empty state is accepted.
  const char* bodies[] = {
      R"({"state": "running"})",
      R"({"state": "running", "title": null, "extra": null})",
      R"({"state": "running", "title": ""})",
      R"({"state": "", "title": "Write", "extra": "Next: Read", "unused": [1, 2]})",
  };
  for (const char* body : bodies) {
    const Reply reply = run("update_tray_task", json(body));
    ASSERT_TRUE(reply) << body << ": " << reply.error().message;
    EXPECT_EQ(reply.value(), nlohmann::json());
  }
  ASSERT_EQ(recorded.tasks.size(), 4u);
  EXPECT_EQ(recorded.tasks[0].state, "running");
  EXPECT_FALSE(recorded.tasks[0].title || recorded.tasks[0].extra);
  EXPECT_FALSE(recorded.tasks[1].title || recorded.tasks[1].extra);
  EXPECT_EQ(recorded.tasks[2].title, std::optional<std::string>(""));
  EXPECT_FALSE(recorded.tasks[2].extra);
  EXPECT_EQ(recorded.tasks[3].state, "");
  EXPECT_EQ(recorded.tasks[3].title, std::optional<std::string>("Write"));
  EXPECT_EQ(recorded.tasks[3].extra, std::optional<std::string>("Next: Read"));
}

TEST_F(Commands, UpdateTrayTaskFailureIsTheReplyUnchanged) {
  // Whatever error the tray routine returns becomes the reply as is.
  tray_error = "Tray icon not found";
  const Reply reply = run("update_tray_task", json(R"({"state": "idle"})"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Tray icon not found");
}

TEST_F(Commands, ShowMainWindowIgnoresItsArguments) {
  // show_main_window reads no arguments, so every body, bytes included, succeeds. Four bodies give
  // four recorded calls.
  for (const Body& body : {json(R"({"pinned": 5, "state": []})"), json("[1, 2]"), json("null"),
                           Body(BytesPayload{})}) {
    const Reply reply = run("show_main_window", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply.value(), nlohmann::json());
  }
  EXPECT_EQ(recorded.shown, 4);
}

TEST_F(Commands, NamesOutsideTheTableAreNotHandled) {
  // Names are matched exactly and case-sensitively, and plugin keys are not handled here.
  for (const char* name : {"Show_Main_Window", "set_mini_pinned ", " show_main_window", "",
                           "update_tray", "plugin:window|close"}) {
    EXPECT_FALSE(dispatch(name, json(R"({"pinned": true, "state": "idle"})"), handlers())) << name;
  }
  EXPECT_TRUE(recorded.pinned.empty() && recorded.tasks.empty() && recorded.shown == 0);
  // This is the text for a name that is not found.
  EXPECT_EQ(not_found_text("Show_Main_Window"), "Command Show_Main_Window not found");
}

TEST_F(Commands, MissingRoutineMeansNotInTheTable) {
  CommandHandlers partial = handlers();
  // A null routine makes its name count as unhandled.
  partial.show_main_window = nullptr;
  EXPECT_FALSE(dispatch("show_main_window", json("{}"), partial));
}

TEST_F(Commands, CallersOutsideThePolicyAreRefusedBeforeAnythingRuns) {
  // For a refused caller the outer result is present and holds the refusal, even for the unknown
  // name no_such_command.
  const Caller other{"main", "main", PageContext{PageKind::Remote, "https://evil.com/"}};
  for (const char* name :
       {"set_mini_pinned", "update_tray_task", "show_main_window", "no_such_command"}) {
    auto reply = answer_call(testing::test_policy(), other, name,
                             json(R"({"pinned": true, "state": "idle"})"), handlers());
    ASSERT_TRUE(reply && !reply.value()) << name;
    EXPECT_EQ(reply.value().error().message,
              "Command " + std::string(name) + " not allowed by ACL");
  }
  EXPECT_TRUE(recorded.pinned.empty() && recorded.tasks.empty() && recorded.shown == 0);

  const Caller vendor{"mini", "mini", PageContext{PageKind::Remote, "https://orvu.app/mini"}};
  EXPECT_TRUE(answer_call(testing::test_policy(), vendor, "set_mini_pinned",
                          json(R"({"pinned": true})"), handlers()));
  // From an admitted page the unknown name gives no result at all, unlike the refusal the outside
  // caller received.
  EXPECT_FALSE(
      answer_call(testing::test_policy(), vendor, "no_such_command", json("{}"), handlers()));
  EXPECT_EQ(recorded.pinned, std::vector<bool>{true});
}

TEST_F(Commands, DeepAndHugeBodiesAreReadWithoutTrouble) {
  // 200000 levels of nesting. Only the top-level type of the argument is reported, so the error
  // reads sequence, and a body that is a bare array is missing state.
  const size_t depth = 200000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  Body deep = nlohmann::json::parse(R"({"pinned": )" + nested + "}");
  EXPECT_EQ(run("set_mini_pinned", deep).error().message, pinned_type("sequence"));

  std::string nested_objects;
  for (size_t i = 0; i < depth; ++i) nested_objects += R"({"a":)";
  nested_objects += "1" + std::string(depth, '}');
  EXPECT_EQ(run("update_tray_task", nlohmann::json::parse(R"({"state": )" + nested_objects + "}"))
                .error()
                .message,
            tray_type("state", "map"));
  EXPECT_EQ(run("update_tray_task", nlohmann::json::parse(nested)).error().message, kMissingState);

  // A 16 MiB title alongside an extra array of 1,048,576 elements. The array is rejected as a
  // sequence. Once it is erased, the call succeeds and the whole title reaches the routine.
  const std::string huge(16 << 20, 'x');
  nlohmann::json big = {{"state", "running"}, {"title", huge}, {"extra", nlohmann::json::array()}};
  big["extra"].get_ref<nlohmann::json::array_t&>().resize(1 << 20, 7);
  EXPECT_EQ(run("update_tray_task", big).error().message, tray_type("extra", "sequence"));
  big.erase("extra");
  EXPECT_TRUE(run("update_tray_task", big));
  ASSERT_EQ(recorded.tasks.size(), 1u);
  EXPECT_EQ(recorded.tasks[0].title->size(), huge.size());
}

}  // namespace
}  // namespace orvu::bridge
