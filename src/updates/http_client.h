// HTTPS GET requests for the updater over libcurl: the server's certificate is always checked
// against the system's trust store; the body is returned whole or handed over piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace orvu::updates {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RequestOptions {
  Headers headers;
  std::optional<uint64_t> timeout_ms;  // bounds the whole request; none: no limit
  std::optional<std::string> proxy;
  // Replaces the system's trust store with this bundle of certificates. Only the tests and the
  // benchmark set it, to trust the CA they make; certificate checking itself is never off.
  std::string trust_anchor_file;
};

inline constexpr const char* kUserAgent = "orvu-updater/1.0";

// A name must be an HTTP token; a value may hold no control character but tab.
shell::Status validate_headers(const Headers& headers);

// Adds the header ("Accept", value) unless an "Accept" header is already among them.
Headers with_accept(Headers headers, const std::string& value);

struct Response {
  long status = 0;
  std::string body;
};

// The whole body; a body larger than max_body fails the request.
shell::Result<Response> http_get(const std::string& url, const RequestOptions& options,
                                 size_t max_body);

struct StreamHead {
  long status = 0;
  std::optional<uint64_t> content_length;
};

// "404 Not Found": the status with its reason phrase.
std::string status_text(long status);

// Streams the body: on_head once before the first piece (returning an error stops the transfer
// and is the request's result), then on_piece for every piece received. A status outside
// 200..299 is passed to on_head too, with no piece after it.
shell::Status http_get_stream(
    const std::string& url, const RequestOptions& options,
    const std::function<shell::Status(const StreamHead&)>& on_head,
    const std::function<shell::Status(std::span<const uint8_t>)>& on_piece);

}  // namespace orvu::updates
