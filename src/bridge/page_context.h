// Who is calling: the page context (Local, Remote with its address, or opaque) derived from the
// origin and address the bridge stamped on a call in the calling frame.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/config.h"

namespace orvu::bridge {

enum class PageKind { Local, Remote, Opaque };

struct PageContext {
  PageKind kind = PageKind::Opaque;
  std::string address;  // Remote only: what the grants' address patterns are tested against
};

// As the calling frame reported itself: its serialised origin ("https://host[:port]" or "null")
// and its full address.
struct CallerStamp {
  std::string origin;
  std::string address;
};

// Local when the stamped origin has the scheme, host and port of one of the local origins (the
// content address in effect, the shell's own scheme and host). Otherwise Remote with the
// stamped address, provided that address lies in the stamped origin. Anything else — "null",
// an unparsable origin, an address outside its own origin (about:, blob:, data:) — is opaque:
// never Local, and no pattern matches it.
PageContext page_context(const CallerStamp& stamp,
                         std::span<const config::WebAddress> local_origins);

}  // namespace orvu::bridge
