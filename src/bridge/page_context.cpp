#include "bridge/page_context.h"

namespace orvu::bridge {
namespace {

bool same_origin(const config::WebAddress& a, const config::WebAddress& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

PageContext page_context(const CallerStamp& stamp,
                         std::span<const config::WebAddress> local_origins) {
  auto origin = config::parse_web_address(stamp.origin);
  // An origin is scheme, host and port only: a path, query or fragment means it is not one.
  if (!origin || origin.value().path != "/") return {};
  for (const config::WebAddress& local : local_origins) {
    if (same_origin(origin.value(), local)) return {PageKind::Local, {}};
  }
  auto address = config::parse_web_address(stamp.address);
  if (!address || !same_origin(address.value(), origin.value())) return {};
  return {PageKind::Remote, stamp.address};
}

}  // namespace orvu::bridge
