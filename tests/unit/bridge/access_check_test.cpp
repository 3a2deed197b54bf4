/*
 * Tests how the bridge judges callers. page_context classifies a caller's stamped origin and
 * address as Local, Remote or Opaque against the configured local addresses. check_call and
 * admitting_grants decide a command key for a Caller against the test policy. check_open_url
 * limits the opener to its URL scope. Refusals are compared by their exact message text, so
 * wording changes in the checks show up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/access_check.h"
#include "bridge/opener_scope.h"
#include "bridge/page_context.h"
#include "test_policy.h"

namespace orvu::bridge {
namespace {

using testing::test_policy;

// A parse failure is reported as a test failure, and a default WebAddress is returned so that the
// table of cases can still be built.
config::WebAddress address(const std::string& text) {
  auto parsed = config::parse_web_address(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? parsed.value() : config::WebAddress{};
}

TEST(PageContext, ComesFromTheStampedOriginAndAddress) {
  const std::vector<config::WebAddress> release = {address("https://orvu.app/app/"),
                                                   address("orvu://localhost")};
  const std::vector<config::WebAddress> development = {address("http://localhost:3000/app/")};
  struct Case {
    // Held by reference: the release and development vectors outlive the cases that point at them.
    const std::vector<config::WebAddress>& local;
    CallerStamp stamp;
    PageKind kind;
    std::string address;
  };
  const Case cases[] = {
      {release, {"https://orvu.app", "https://orvu.app/app/"}, PageKind::Local, ""},
      {release,
       {"https://orvu.app", "about:blank"},
       PageKind::Local,
       ""},  // inherits its parent's origin
      {release, {"orvu://localhost", "orvu://localhost/index.html"}, PageKind::Local, ""},
      {development, {"http://localhost:3000", "http://localhost:3000/app/"}, PageKind::Local, ""},
      {development,
       {"http://localhost:3001", "http://localhost:3001/"},
       PageKind::Remote,
       "http://localhost:3001/"},
      {development,
       {"http://127.0.0.1:3000", "http://127.0.0.1:3000/"},
       PageKind::Remote,
       "http://127.0.0.1:3000/"},
      {development,
       {"https://localhost:3000", "https://localhost:3000/"},
       PageKind::Remote,
       "https://localhost:3000/"},
      {development,
       {"https://orvu.app", "https://orvu.app/mini"},
       PageKind::Remote,
       "https://orvu.app/mini"},
      {release,
       {"https://evil.com", "https://evil.com/frame"},
       PageKind::Remote,
       "https://evil.com/frame"},
      // Opaque: sandboxed frames and data: documents report "null", whatever their address says.
      {release, {"null", "https://orvu.app/app/"}, PageKind::Opaque, ""},
      {release, {"", ""}, PageKind::Opaque, ""},
      {release, {"https://orvu.app/app", "https://orvu.app/app/"}, PageKind::Opaque, ""},
      // An address outside the stamped origin is never tested against a pattern.
      {release, {"https://evil.com", "https://orvu.app/app/"}, PageKind::Opaque, ""},
      {development, {"https://orvu.app", "blob:https://orvu.app/1234"}, PageKind::Opaque, ""},
      {development, {"https://orvu.app", "about:blank"}, PageKind::Opaque, ""},
  };
  for (const Case& c : cases) {
    const PageContext context = page_context(c.stamp, c.local);
    EXPECT_EQ(context.kind, c.kind) << c.stamp.origin << " " << c.stamp.address;
    EXPECT_EQ(context.address, c.address) << c.stamp.origin << " " << c.stamp.address;
  }
}

// kOtherOrigin's host only begins with orvu.app, so these cases check that the host must match
// whole rather than by prefix.
const PageContext kLocal{PageKind::Local, ""};
const PageContext kVendor{PageKind::Remote, "https://orvu.app/app/"};
const PageContext kOtherOrigin{PageKind::Remote, "https://orvu.app.evil.com/app/"};
const PageContext kOpaque{PageKind::Opaque, ""};

// These are the keys expected to be granted to the main and mini windows, including the three own
// commands, which have no plugin: prefix.
const char* const kGrantedKeys[] = {
    "plugin:window|start_dragging",
    "plugin:window|hide",
    "plugin:window|close",
    "plugin:event|emit",
    "plugin:event|listen",
    "plugin:window|is_visible",
    "plugin:global-shortcut|register",
    "plugin:opener|open_url",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:process|restart",
    "plugin:webview|set_webview_zoom",
    "set_mini_pinned",
    "update_tray_task",
    "show_main_window",
};

TEST(AccessCheck, AdmitsLocalAndVendorPagesInMainAndMini) {
  for (const PageContext& page : {kLocal, kVendor}) {
    for (const char* window : {"main", "mini"}) {
      // The first label is the window label, which grants are matched against. The second is the
      // web view label.
      const Caller caller{window, window, page};
      for (const char* key : kGrantedKeys) {
        EXPECT_TRUE(check_call(test_policy(), key, caller)) << key << " from " << window;
      }
      // Every key of the policy's allowed table is tried too, so keys added to the table are
      // covered without editing kGrantedKeys.
      for (const auto& [key, grants] : test_policy().allowed) {
        EXPECT_TRUE(check_call(test_policy(), key, caller)) << key;
      }
    }
  }
}

TEST(AccessCheck, DoubledKeysAdmitThroughBothCopiesOfTheMatchingGrant) {
  const Caller local{"main", "main", kLocal};
  const Caller vendor{"mini", "mini", kVendor};
  // These three keys hold their Local/Remote grant pair twice in the policy, so a matching caller
  // is admitted by two grants. Other keys are admitted by one.
  for (const char* key : {"plugin:event|emit", "plugin:event|listen", "plugin:window|is_visible"}) {
    EXPECT_EQ(admitting_grants(test_policy(), key, local).size(), 2u) << key;
    EXPECT_EQ(admitting_grants(test_policy(), key, vendor).size(), 2u) << key;
  }
  EXPECT_EQ(admitting_grants(test_policy(), "plugin:window|close", local).size(), 1u);
  EXPECT_EQ(admitting_grants(test_policy(), "show_main_window", vendor).size(), 1u);
}

TEST(AccessCheck, RefusesOtherOriginsOpaquePagesAndOtherWindows) {
  // The cases are: a host ending in evil.com, a URL whose real host follows an orvu.app@ user
  // part, the http scheme, an opaque page, an ungranted window, a granted web view label in an
  // ungranted window, a label that differs only in case, and empty labels.
  const Caller refused[] = {
      {"main", "main", kOtherOrigin},
      {"mini", "mini", PageContext{PageKind::Remote, "https://orvu.app@evil.com/"}},
      {"main", "main", PageContext{PageKind::Remote, "http://orvu.app/app/"}},
      {"main", "main", kOpaque},
      {"settings", "settings", kLocal},
      {"settings", "main", kVendor},  // web view labels are not granted
      {"Main", "Main", kLocal},
      {"", "", kLocal},
  };
  for (const Caller& caller : refused) {
    for (const char* key : kGrantedKeys) {
      const shell::Status status = check_call(test_policy(), key, caller);
      ASSERT_FALSE(status) << key << " from " << caller.window_label << " " << caller.page.address;
      // Every refusal has this exact form, with the key quoted as given.
      EXPECT_EQ(status.error().message, "Command " + std::string(key) + " not allowed by ACL");
    }
  }
}

TEST(AccessCheck, RefusesKeysOutsideTheTableFromEveryone) {
  // The list includes a trailing-space and a capitalised variant of a granted key, so keys are
  // compared exactly.
  for (const char* key :
       {"plugin:window|set_size", "plugin:window|maximize", "plugin:window|center",
        "plugin:window|create", "plugin:webview|create_webview_window",
        "plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister_all",
        "plugin:opener|open_path", "plugin:window|close ", "plugin:Window|close",
        "plugin:", "plugin:shell|execute"}) {
    const shell::Status status = check_call(test_policy(), key, Caller{"main", "main", kLocal});
    ASSERT_FALSE(status) << key;
    EXPECT_EQ(status.error().message, "Command " + std::string(key) + " not allowed by ACL");
  }
}

TEST(AccessCheck, DeniedEntriesWinOverAllowedOnes) {
  config::AccessPolicy policy = test_policy();
  // Copying only the Local grant into denied blocks that context. The Remote grant of the same key
  // still admits a vendor page.
  policy.denied["plugin:window|close"] = {
      policy.allowed.at("plugin:window|close")[0]};  // the Local grant
  EXPECT_FALSE(check_call(policy, "plugin:window|close", Caller{"main", "main", kLocal}));
  EXPECT_TRUE(check_call(policy, "plugin:window|close", Caller{"main", "main", kVendor}));
}

TEST(OpenerScope, OpensOnlyTheFourSchemes) {
  // One URL for each of the four allowed schemes: mailto, tel, http and https.
  for (const char* allowed : {"mailto:someone@example.com", "tel:+4912345", "http://example.com/",
                              "https://orvu.app/help"}) {
    EXPECT_TRUE(check_open_url(test_policy(), allowed)) << allowed;
  }
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "",
                              " https://x/", "smb://host/share", "https:/x"}) {
    const shell::Status status = check_open_url(test_policy(), refused);
    ASSERT_FALSE(status) << refused;
    EXPECT_EQ(status.error().message, "Not allowed to open url " + std::string(refused));
  }
}

}  // namespace
}  // namespace orvu::bridge
