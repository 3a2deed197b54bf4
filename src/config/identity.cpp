/*
 * Reverses the vendor domain's labels by scanning for dots from the end, so "a.b" yields
 * "b.a.desktop".
 */
#include "config/identity.h"

#include "config/vendor.h"

namespace orvu::config {

std::string application_identifier() {
  const std::string domain = vendor::kWebDomain;
  std::string identifier;
  size_t end = domain.size();
  while (end > 0) {
    // Searching from end - 1 finds the previous dot; when none is left, this is the first label.
    const size_t dot = domain.rfind('.', end - 1);
    const size_t begin = dot == std::string::npos ? 0 : dot + 1;
    identifier += domain.substr(begin, end - begin) + ".";
    if (dot == std::string::npos) break;
    end = dot;
  }
  return identifier + "desktop";
}

}  // namespace orvu::config
