/*
 * Performs HTTP GET requests through libcurl, either collecting the body into a string with a size
 * cap or handing it to caller callbacks as it arrives. Both public entry points first call
 * prepare, which validates the headers and builds a Transfer holding the easy handle, its header
 * list and its error buffer, with every shared option set. Each entry point then installs its own
 * write callback and user data, runs the transfer synchronously and turns libcurl's outcome into a
 * shell::Result. The streaming path sends the status and length to on_head just before the first
 * piece, or after the transfer when the body is empty.
 */
#include "updates/http_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace orvu::updates {
namespace {

// libcurl's global setup runs once per process, by whichever thread first prepares a request; its
// return value is not checked.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Held through unique_ptr so the error buffer and header list handed to libcurl keep their
// addresses while the Result holding them is moved, and live as long as the handle.
struct Transfer {
  Easy easy;
  List headers;
  char error[CURL_ERROR_SIZE] = {};
};

shell::Result<std::unique_ptr<Transfer>> prepare(const std::string& url,
                                                 const RequestOptions& options) {
  ensure_curl();
  // Headers are checked before any handle is made, so a bad name or value fails without touching
  // libcurl.
  if (auto status = validate_headers(options.headers); !status) return status.error();
  auto transfer = std::make_unique<Transfer>();
  transfer->easy.reset(curl_easy_init());
  CURL* curl = transfer->easy.get();
  if (curl == nullptr) return shell::make_error("failed to create an HTTP client");
  curl_slist* list = nullptr;
  for (const auto& [name, value] : options.headers) {
    // An empty value is written as "Name;", the libcurl form for sending a header with no value;
    // "Name:" would instead remove the header.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // The list built so far is not yet owned by transfer, so it is freed here on allocation
    // failure.
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return shell::make_error("out of memory");
    }
    list = grown;
  }
  transfer->headers.reset(list);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // Both the first URL and every redirect target are limited to http and https, and at most 10
  // redirects are followed.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for timeouts, which matters when requests run off the main
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Peer verification plus host check level 2 require the certificate to chain to a trusted root
  // and to match the URL's host name.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A null encoding sends no Accept-Encoding and leaves automatic decompression off, so the body
  // arrives as the server's bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
  if (!options.trust_anchor_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.trust_anchor_file.c_str());
  }
  // The timeout covers the whole transfer; e.g. 30000 caps it at 30 seconds, and an unset value
  // sets no limit.
  if (options.timeout_ms) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(*options.timeout_ms));
  }
  if (options.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
  return transfer;
}

shell::Error transfer_error(const Transfer& transfer, CURLcode code, const std::string& url) {
  // The buffer starts zeroed, so a non-empty first byte means libcurl wrote a specific message,
  // which is preferred over the generic text for the code.
  const char* detail = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
  return shell::make_error("error sending request for url (" + url + "): " + detail);
}

// Yields 0 when no response was received, since the getinfo result is not checked.
long response_code(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct BodyBuffer {
  std::string* body;
  size_t max_body;
  bool too_large = false;
};

// Returning fewer bytes than offered makes libcurl abort the transfer; too_large lets the caller
// report the size instead. Example: max_body 10, a body holding 8 bytes and a 4-byte piece give 12
// > 10, so the transfer stops with the body still at 8 bytes.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* buffer = static_cast<BodyBuffer*>(user);
  const size_t length = size * count;
  if (buffer->body->size() + length > buffer->max_body) {
    buffer->too_large = true;
    return 0;
  }
  buffer->body->append(data, length);
  return length;
}

// Points at the caller's callbacks rather than copying them, so it is valid only during
// http_get_stream's perform. stopped records the first callback error so that it wins over
// libcurl's generic write error.
struct Stream {
  CURL* curl;
  const std::function<shell::Status(const StreamHead&)>* on_head;
  const std::function<shell::Status(std::span<const uint8_t>)>* on_piece;
  bool head_sent = false;
  std::optional<shell::Error> stopped;
};

// head_sent is set before the callback, so a failing on_head is never called again. A length of
// -1, which libcurl reports when the server gave none, leaves content_length empty.
bool send_head(Stream& stream) {
  stream.head_sent = true;
  StreamHead head;
  head.status = response_code(stream.curl);
  curl_off_t length = -1;
  if (curl_easy_getinfo(stream.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    head.content_length = static_cast<uint64_t>(length);
  }
  if (auto status = (*stream.on_head)(head); !status) {
    stream.stopped = status.error();
    return false;
  }
  return true;
}

size_t stream_piece(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const size_t length = size * count;
  // The head goes out on the first piece, when the status line and headers have already been
  // received.
  if (!stream->head_sent && !send_head(*stream)) return 0;
  if (auto status = (*stream->on_piece)({reinterpret_cast<const uint8_t*>(data), length});
      !status) {
    stream->stopped = status.error();
    return 0;
  }
  return length;
}

}  // namespace

// An empty list passes. Bytes from 0x80 up pass the value check, so UTF-8 values are allowed,
// while a value containing "\r\n" fails and cannot start a new header line.
shell::Status validate_headers(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty()) return shell::make_error("invalid HTTP header name");
    for (unsigned char c : name) {
      if (!is_token_char(c)) return shell::make_error("invalid HTTP header name");
    }
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7f)
        return shell::make_error("failed to parse header value");
    }
  }
  return {};
}

// The match ignores case, so an existing "ACCEPT" header leaves the list unchanged; otherwise the
// new header goes at the end.
Headers with_accept(Headers headers, const std::string& value) {
  for (const auto& [name, _] : headers) {
    if (strcasecmp(name.c_str(), "accept") == 0) return headers;
  }
  headers.emplace_back("Accept", value);
  return headers;
}

// Codes missing from the table come out as the bare number, e.g. 418 gives "418".
std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {{200, "OK"},
                                                          {201, "Created"},
                                                          {202, "Accepted"},
                                                          {204, "No Content"},
                                                          {206, "Partial Content"},
                                                          {301, "Moved Permanently"},
                                                          {302, "Found"},
                                                          {303, "See Other"},
                                                          {304, "Not Modified"},
                                                          {307, "Temporary Redirect"},
                                                          {308, "Permanent Redirect"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {405, "Method Not Allowed"},
                                                          {406, "Not Acceptable"},
                                                          {408, "Request Timeout"},
                                                          {410, "Gone"},
                                                          {429, "Too Many Requests"},
                                                          {500, "Internal Server Error"},
                                                          {501, "Not Implemented"},
                                                          {502, "Bad Gateway"},
                                                          {503, "Service Unavailable"},
                                                          {504, "Gateway Timeout"}};
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status);
}

shell::Result<Response> http_get(const std::string& url, const RequestOptions& options,
                                 size_t max_body) {
  auto prepared = prepare(url, options);
  if (!prepared) return prepared.error();
  Transfer& transfer = *prepared.value();
  Response response;
  BodyBuffer buffer{&response.body, max_body};
  curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEDATA, &buffer);
  const CURLcode code = curl_easy_perform(transfer.easy.get());
  // Checked before the libcurl code, because the abort from append_body also surfaces as a write
  // error and the size message says more.
  if (buffer.too_large)
    return shell::make_error("error reading response body: the body is too large");
  if (code != CURLE_OK) return transfer_error(transfer, code, url);
  // Any completed status is returned, 404 included; judging it is left to the caller.
  response.status = response_code(transfer.easy.get());
  return response;
}

shell::Status http_get_stream(
    const std::string& url, const RequestOptions& options,
    const std::function<shell::Status(const StreamHead&)>& on_head,
    const std::function<shell::Status(std::span<const uint8_t>)>& on_piece) {
  auto prepared = prepare(url, options);
  if (!prepared) return prepared.error();
  Transfer& transfer = *prepared.value();
  Stream stream{transfer.easy.get(), &on_head, &on_piece, false, std::nullopt};
  curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEFUNCTION, stream_piece);
  curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEDATA, &stream);
  // Asks libcurl for receive pieces of up to 256 KiB, so on_piece runs fewer times on large
  // downloads.
  curl_easy_setopt(transfer.easy.get(), CURLOPT_BUFFERSIZE, 256L * 1024);
  const CURLcode code = curl_easy_perform(transfer.easy.get());
  // A callback's own error is returned in place of the libcurl write error its refusal caused.
  if (stream.stopped) return *stream.stopped;
  if (code != CURLE_OK) return transfer_error(transfer, code, url);
  // An empty body calls no write callback: the head still goes out.
  if (!stream.head_sent && !send_head(stream)) return *stream.stopped;
  return {};
}

}  // namespace orvu::updates
