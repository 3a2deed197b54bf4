// The access policy the bridge tests check against, built for the origin "https://orvu.app".
#pragma once

#include <gtest/gtest.h>

#include "config/access_policy.h"

namespace orvu::testing {

inline const config::AccessPolicy& test_policy() {
  static const config::AccessPolicy policy = [] {
    auto built = config::build_access_policy("https://orvu.app");
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return config::AccessPolicy{};
    }
    return std::move(built.value());
  }();
  return policy;
}

}  // namespace orvu::testing
