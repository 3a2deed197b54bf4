#include "updates/version_order.h"

#include <string_view>

namespace orvu::updates {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Numbers of any length, compared by value without converting: strip leading zeros, then the
// longer one is larger, then digit by digit.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    return s;
  };
  const std::string_view sa = strip(a);
  const std::string_view sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const auto order = sa.compare(sb) <=> 0; order != 0) return order;
  // Equal values: fewer leading zeros first, so that distinct texts never compare equal.
  return a.size() <=> b.size();
}

// Dot-separated identifiers: numeric ones by value and before alphanumeric ones, alphanumeric
// ones in ASCII order, and a shorter list first when it is a prefix of the other.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (true) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    if (a.empty()) return std::strong_ordering::less;
    if (b.empty()) return std::strong_ordering::greater;
    const size_t da = a.find('.');
    const size_t db = b.find('.');
    const std::string_view ia = a.substr(0, da);
    const std::string_view ib = b.substr(0, db);
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
    const bool na = all_digits(ia);
    const bool nb = all_digits(ib);
    std::strong_ordering order = std::strong_ordering::equal;
    if (na && nb) {
      order = compare_numeric(ia, ib);
    } else if (na != nb) {
      order = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = ia.compare(ib) <=> 0;
    }
    if (order != 0) return order;
  }
}

}  // namespace

shell::Result<config::SemanticVersion> parse_offered_version(const std::string& text) {
  const size_t start = text.find_first_not_of('v');
  return config::parse_semantic_version(start == std::string::npos ? std::string()
                                                                   : text.substr(start));
}

std::strong_ordering compare_versions(const config::SemanticVersion& a,
                                      const config::SemanticVersion& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    // A release ranks above any of its pre-releases.
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0)
    return order;
  return compare_identifiers(a.build, b.build);
}

bool offers_update(const config::SemanticVersion& offered, const config::SemanticVersion& current,
                   bool allow_downgrades) {
  const auto order = compare_versions(offered, current);
  return allow_downgrades ? order != 0 : order > 0;
}

std::string version_text(const config::SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace orvu::updates
