/*
 * Parses minisign public keys and signatures, each given as Base64 of the whole file text, and
 * checks Ed25519 signatures with libsodium, hashing with OpenSSL's BLAKE2b-512 for the prehashed
 * form. Decoding runs outer Base64, a UTF-8 check, a line split, then Base64 of the key or
 * signature line with fixed lengths and algorithm bytes. Verification matches key ids first, then
 * the signature over the data or its digest, then the global signature over the signature and
 * trusted comment. A Hasher must be started, fed and finished in that order.
 */
#include "updates/minisign.h"
#include "updates/os_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace orvu::updates {
namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init only fails when no randomness source exists; verification needs none.
    if (sodium_init() < 0) return;
  });
}

std::optional<std::vector<uint8_t>> from_base64(std::string_view text) {
  // Three bytes per four characters plus slack; e.g. 8 characters give room for 9 bytes, while at
  // most 6 can decode.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, and end must reach the last character, so trailing text after valid
  // Base64 is rejected rather than dropped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Rejects stray continuation bytes, truncated sequences, overlong forms, surrogates and values
// above U+10FFFF. Example: C0 80 decodes to 0, below the two-byte minimum 0x80, so it fails; ED A0
// 80 decodes to 0xD800, a surrogate, and fails too.
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must be inside the text; a lone
    // E2 at the end fails here.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      code = (code << 6) | (n & 0x3F);
    }
    const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// The outer Base64 layer: must decode, and to text.
shell::Result<std::string> decode_file_text(const std::string& base64) {
  const auto bytes = from_base64(base64);
  if (!bytes) return shell::make_error(kUndecodableSignature);
  std::string text(bytes->begin(), bytes->end());
  if (!valid_utf8(text)) return shell::make_error(kUndecodableSignature);
  return text;
}

// Splits on LF and strips a trailing CR; a final newline adds no empty line. Example: "a\r\nb\n"
// gives "a" and "b", while "a\n\nb" keeps the empty middle line so line positions stay fixed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// substr clamps to the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

shell::Result<PublicKey> decode_public_key(const std::string& base64) {
  ensure_sodium();
  auto text = decode_file_text(base64);
  if (!text) return text.error();
  const auto lines = lines_of(text.value());
  if (lines.size() < 2 || !starts_with(lines[0], kUntrusted))
    return shell::make_error(kInvalidEncoding);
  const auto bytes = from_base64(lines[1]);
  PublicKey key;
  // Two algorithm bytes, the key id and the key: 2 + 8 + 32 = 42 bytes, with "Ed" the only
  // algorithm accepted.
  if (!bytes || bytes->size() != 2 + key.key_id.size() + key.key.size() || (*bytes)[0] != 'E' ||
      (*bytes)[1] != 'd') {
    return shell::make_error(kInvalidEncoding);
  }
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

shell::Result<Signature> decode_signature(const std::string& base64) {
  ensure_sodium();
  auto text = decode_file_text(base64);
  if (!text) return text.error();
  const auto lines = lines_of(text.value());
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return shell::make_error(kInvalidEncoding);
  }
  Signature signature;
  const auto bytes = from_base64(lines[1]);
  // 2 + 8 + 64 = 74 bytes; the second algorithm byte is checked below to tell the two signature
  // forms apart.
  if (!bytes || bytes->size() != 2 + signature.key_id.size() + signature.signature.size() ||
      (*bytes)[0] != 'E') {
    return shell::make_error(kInvalidEncoding);
  }
  if ((*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return shell::make_error(kInvalidEncoding);
  }
  std::memcpy(signature.key_id.data(), bytes->data() + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), bytes->data() + 2 + signature.key_id.size(),
              signature.signature.size());
  // Keeps exactly the text after the "trusted comment: " prefix, which is what the global
  // signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = from_base64(lines[3]);
  if (!global || global->size() != signature.global_signature.size())
    return shell::make_error(kInvalidEncoding);
  std::memcpy(signature.global_signature.data(), global->data(), global->size());
  return signature;
}

void hasher_start(Hasher& hasher) {
  ensure_sodium();
  // A failed allocation or init leaves context empty; hasher_add then does nothing and
  // hasher_finish returns its failure digest.
  hasher.context.reset(EVP_MD_CTX_new());
  if (hasher.context && EVP_DigestInit_ex(hasher.context.get(), EVP_blake2b512(), nullptr) != 1) {
    hasher.context.reset();
  }
}

void hasher_add(Hasher& hasher, std::span<const uint8_t> piece) {
  if (hasher.context && EVP_DigestUpdate(hasher.context.get(), piece.data(), piece.size()) != 1) {
    hasher.context.reset();
  }
}

Digest hasher_finish(Hasher& hasher) {
  // A hasher that failed yields all zeros, which no signature matches.
  Digest digest{};
  unsigned int length = 0;
  if (!hasher.context || EVP_DigestFinal_ex(hasher.context.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    digest.fill(0);
  }
  hasher.context.reset();
  return digest;
}

namespace {

shell::Status verify_signed(const PublicKey& key, const Signature& signature,
                            std::span<const uint8_t> message) {
  // A mismatched key id gets its own message before any signature check runs.
  if (key.key_id != signature.key_id) return shell::make_error(kOtherKey);
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return shell::make_error(kVerificationFailed);
  }
  // The trusted comment is signed together with the signature; a changed comment fails too.
  std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return shell::make_error(kVerificationFailed);
  }
  return {};
}

struct FileCloser {
  void operator()(const int* fd) const {
    if (fd != nullptr && *fd >= 0) close(*fd);
  }
};

}  // namespace

shell::Status verify_digest(const PublicKey& key, const Signature& signature,
                            const Digest& digest) {
  // An unhashed signature cannot be checked against a digest, so this path always fails, naming a
  // key mismatch first.
  if (!signature.prehashed) {
    if (key.key_id != signature.key_id) return shell::make_error(kOtherKey);
    return shell::make_error(kVerificationFailed);
  }
  return verify_signed(key, signature, digest);
}

shell::Status verify_data(const PublicKey& key, const Signature& signature,
                          std::span<const uint8_t> data) {
  ensure_sodium();
  // Prehashed signatures are checked over the 64-byte digest of the data, not the data itself.
  if (!signature.prehashed) return verify_signed(key, signature, data);
  Hasher hasher;
  hasher_start(hasher);
  hasher_add(hasher, data);
  return verify_signed(key, signature, hasher_finish(hasher));
}

shell::Status verify_file(const PublicKey& key, const Signature& signature,
                          const std::filesystem::path& file) {
  ensure_sodium();
  const int raw_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw_fd < 0) return shell::make_error(os_error_text(errno));
  // Closes the descriptor on every return below; it points at raw_fd, which outlives it.
  const std::unique_ptr<const int, FileCloser> closer(&raw_fd);
  if (signature.prehashed) {
    Hasher hasher;
    hasher_start(hasher);
    // Reads in 1 MiB pieces and retries reads interrupted by a signal.
    std::vector<uint8_t> buffer(1 << 20);
    while (true) {
      const ssize_t n = read(raw_fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return shell::make_error(os_error_text(errno));
      if (n == 0) break;
      hasher_add(hasher, {buffer.data(), static_cast<size_t>(n)});
    }
    return verify_signed(key, signature, hasher_finish(hasher));
  }
  struct stat info {};
  if (fstat(raw_fd, &info) != 0) return shell::make_error(os_error_text(errno));
  const auto size = static_cast<size_t>(info.st_size);
  // mmap cannot map zero bytes, so an empty file is verified as an empty message.
  if (size == 0) return verify_signed(key, signature, {});
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, raw_fd, 0);
  if (mapped == MAP_FAILED) return shell::make_error(os_error_text(errno));
  // Only an access-pattern hint; its result is ignored.
  madvise(mapped, size, MADV_SEQUENTIAL);
  shell::Status status = verify_signed(key, signature, {static_cast<const uint8_t*>(mapped), size});
  // The mapping is released after verification whatever its outcome.
  munmap(mapped, size);
  return status;
}

}  // namespace orvu::updates
