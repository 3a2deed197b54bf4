#include <gtest/gtest.h>

#include "config/config.h"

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
  EXPECT_EQ(config.default_window_icon.rgba.size(), 4096u);
}

}  // namespace
}  // namespace orvu::config
