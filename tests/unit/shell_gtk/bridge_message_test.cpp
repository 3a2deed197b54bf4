/*
 * Checks how a relayed bridge message is parsed and how a channel reference is reduced to its
 * number. A message is a JSON array of exactly five strings (nonce, origin, address, kind,
 * command), a newline, then a body, and the tests pin down which variations of that form are
 * refused.
 */
#include <gtest/gtest.h>

#include "bridge_message.h"

namespace shell::gtk {
namespace {

TEST(BridgeMessage, SplitsTheStampFromTheBodyAtTheFirstNewline) {
  auto message = parse_relayed_message(
      "[\"n1\",\"http://localhost:3000\",\"http://localhost:3000/app/"
      "\",\"json\",\"set_mini_pinned\"]\n"
      "{\"pinned\":\"a\\nb\"}\nrest");
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message.value().nonce, "n1");
  EXPECT_EQ(message.value().origin, "http://localhost:3000");
  EXPECT_EQ(message.value().address, "http://localhost:3000/app/");
  EXPECT_EQ(message.value().kind, "json");
  EXPECT_EQ(message.value().command, "set_mini_pinned");
  // Only the first newline splits: the escaped newline inside the JSON string and the real newline
  // before "rest" both stay in the body.
  EXPECT_EQ(message.value().body, "{\"pinned\":\"a\\nb\"}\nrest");
}

TEST(BridgeMessage, AcceptsBatchesAndCollectingRequests) {
  EXPECT_EQ(parse_relayed_message("[\"n\",\"o\",\"a\",\"batch\",\"\"]\n[]").value().kind, "batch");
  // A pull with nothing after the newline is accepted, with an empty body.
  EXPECT_EQ(parse_relayed_message("[\"n\",\"o\",\"a\",\"pull\",\"\"]\n").value().kind, "pull");
}

TEST(BridgeMessage, RefusesAnythingButTheRelaysForm) {
  // Refused in turn: empty text, no newline, four or six elements, a non-string command, an empty
  // nonce, an unknown kind and an object instead of an array.
  for (const char* text : {
           "",
           "no newline",
           "[\"n\",\"o\",\"a\",\"json\"]\n{}",
           "[\"n\",\"o\",\"a\",\"json\",\"c\",\"x\"]\n{}",
           "[\"n\",\"o\",\"a\",\"json\",5]\n{}",
           "[\"\",\"o\",\"a\",\"json\",\"c\"]\n{}",
           "[\"n\",\"o\",\"a\",\"text\",\"c\"]\n{}",
           "{\"nonce\":\"n\"}\n{}",
       }) {
    EXPECT_FALSE(parse_relayed_message(text).ok()) << text;
  }
}

TEST(BridgeMessage, ChannelReferencesAreThePrefixAndDigitsOnly) {
  // The id is the text after the exact-case prefix, which must be a non-empty run of digits; a
  // digit run as long as the sixteen-digit case below is refused.
  EXPECT_EQ(channel_id("__orvu_channel__:12"), "12");
  for (const char* reference : {"__orvu_channel__:", "__orvu_channel__:1a", "__orvu_channel__:1]",
                                "12", "__orvu_channel__:1234567890123456", "__ORVU_CHANNEL__:1"}) {
    EXPECT_EQ(channel_id(reference), "") << reference;
  }
}

}  // namespace
}  // namespace shell::gtk
