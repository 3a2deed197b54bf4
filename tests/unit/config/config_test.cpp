/*
 * Checks create_config's built-in identity and main window, and how parse_web_address normalises
 * addresses. Hosts are lower-cased, IPv6 hosts keep their brackets, a missing port takes the
 * scheme default, and origin() drops the path and any default port. Bad brackets, stray colons,
 * out-of-range ports, credentials and empty hosts are refused with fixed messages.
 */
#include <gtest/gtest.h>

#include "config/config.h"

#include <string>
#include <vector>

namespace orvu::config {
namespace {

TEST(Config, IdentityAndMainWindow) {
  const Config config = create_config();
  EXPECT_EQ(config.product_name, "Orvu");
  EXPECT_EQ(config.version, "0.1.7");
  EXPECT_EQ(config.package.version.major, 0u);
  EXPECT_EQ(config.package.version.minor, 1u);
  EXPECT_EQ(config.package.version.patch, 7u);
  EXPECT_EQ(config.main_window.label, "main");
  EXPECT_FALSE(config.main_window.visible);
  // 4096 bytes of RGBA data is 1024 pixels at four bytes each.
  EXPECT_EQ(config.default_window_icon.rgba.size(), 4096u);
}

TEST(WebAddress, HostPortAndOrigin) {
  struct Case {
    std::string text;
    std::string host;  // empty: refused with `error`
    int port;
    std::string origin;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"https://orvu.app/app/", "orvu.app", 443, "https://orvu.app", ""},
      {"http://LocalHost:3000", "localhost", 3000, "http://localhost:3000", ""},
      {"http://[::1]:3000/app/", "[::1]", 3000, "http://[::1]:3000", ""},
      {"https://[2001:DB8::1]/", "[2001:db8::1]", 443, "https://[2001:db8::1]", ""},
      {"http://[::1/", "", 0, "", "invalid IPv6 address"},
      {"http://[::1]x:80/", "", 0, "", "invalid IPv6 address"},
      {"http://a:b:80/", "", 0, "", "invalid domain character"},
      {"http://host:99999/", "", 0, "", "invalid port number"},
      {"http://user@host/", "", 0, "", "credentials in address"},
      {"http://:80/", "", 0, "", "empty host"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_web_address(c.text);
    // An empty expected host marks a case that must fail; only for those is the error text
    // compared.
    if (c.host.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().message, c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed.value().host, c.host) << c.text;
    EXPECT_EQ(parsed.value().port, c.port) << c.text;
    EXPECT_EQ(parsed.value().origin(), c.origin) << c.text;
  }
}

}  // namespace
}  // namespace orvu::config
