/*
 * Tests make_updater_context against the built-in configuration. The shipped settings must pass:
 * one endpoint with the target and current_version placeholders, the config's version as current
 * version, and a public key that decodes. Replacing the endpoint with an http address must instead
 * stop start-up with the exact message.
 */
#include <gtest/gtest.h>

#include "updates/minisign.h"
#include "updates/updater.h"
#include "updates/version_order.h"

namespace orvu::updates {
namespace {

TEST(UpdaterContext, TheConfiguredSettingsPassTheStartUpRulesAndTheKeyDecodes) {
  const config::Config config = config::create_config();
  auto context = make_updater_context(config, "/opt/orvu/orvu");
  ASSERT_TRUE(context.ok()) << context.error().message;
  ASSERT_EQ(context.value().settings.endpoints.size(), 1u);
  EXPECT_NE(context.value().settings.endpoints[0].find(
                "/api/update/check/{{target}}/{{current_version}}"),
            std::string::npos);
  EXPECT_EQ(version_text(context.value().current_version), config.version);
  // The pubkey is held as base64 text, 152 characters here, and decoding it checks that it forms a
  // usable key.
  EXPECT_EQ(context.value().settings.pubkey.size(), 152u);
  EXPECT_TRUE(decode_public_key(context.value().settings.pubkey).ok());
}

TEST(UpdaterContext, AnHttpEndpointStopsStartUpWithItsMessage) {
  config::Config config = config::create_config();
  config.service_settings["updater"]["endpoints"] = {"http://api.example/check"};
  auto context = make_updater_context(config, "/opt/orvu/orvu");
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace orvu::updates
