// The order of offered versions: semantic versioning with build metadata as a last tie-breaker,
// and the rule that decides whether a release document offers an update.
#pragma once

#include <compare>
#include <string>

#include "config/config.h"
#include "shell/result.h"

namespace orvu::updates {

// Reads a version as a release document writes it: leading "v" characters are dropped.
shell::Result<config::SemanticVersion> parse_offered_version(const std::string& text);

std::strong_ordering compare_versions(const config::SemanticVersion& a,
                                      const config::SemanticVersion& b);

// An update is a newer version, or with allow_downgrades any version that differs in any part.
bool offers_update(const config::SemanticVersion& offered, const config::SemanticVersion& current,
                   bool allow_downgrades);

// "1.2.3-beta.1+build.5"
std::string version_text(const config::SemanticVersion& version);

}  // namespace orvu::updates
