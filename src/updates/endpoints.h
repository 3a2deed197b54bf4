// The updater's settings as the configuration holds them: the update-check addresses with their
// placeholders, the public key, and the rule that every address is https.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace orvu::updates {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// Reads the "updater" object of the service settings. Every endpoint must be an https address;
// start-up treats a failure as fatal.
shell::Result<UpdaterSettings> read_updater_settings(const nlohmann::json& updater);

// The values the placeholders stand for.
struct PlaceholderValues {
  std::string current_version;  // as a semantic version; encoded here
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Replaces the percent-encoded placeholders, then the plain ones, in the fixed order.
std::string fill_placeholders(const std::string& endpoint, const PlaceholderValues& values);

// The version as it goes into an address: "+" becomes "%2B", control characters are
// percent-encoded, nothing else is.
std::string encode_version(const std::string& version);

}  // namespace orvu::updates
