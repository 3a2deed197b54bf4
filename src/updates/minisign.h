// minisign signatures: the public key and signature texts (each Base64-encoded as the updater's
// settings and release documents carry them) and their verification (Ed25519 with libsodium).
#pragma once

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "shell/result.h"

namespace orvu::updates {

using KeyId = std::array<uint8_t, 8>;
using Digest = std::array<uint8_t, crypto_generichash_blake2b_BYTES_MAX>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 hash of the data; "Ed": over the data
  KeyId key_id{};
  std::array<uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<uint8_t, crypto_sign_BYTES> global_signature{};
};

inline constexpr const char* kUndecodableSignature =
    "The signature could not be decoded: it must be the Base64-encoded contents of the signature "
    "file produced for the release";
inline constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr const char* kOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationFailed = "The signature verification failed";

// Both take the Base64 of the whole file text (comment lines included).
shell::Result<PublicKey> decode_public_key(const std::string& base64);
shell::Result<Signature> decode_signature(const std::string& base64);

// BLAKE2b-512 fed piece by piece, so a package is hashed while it arrives. OpenSSL's BLAKE2b
// runs about twice as fast as libsodium's here and gives the same digest.
struct HashContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct Hasher {
  std::unique_ptr<EVP_MD_CTX, HashContextDeleter> context;
};
void hasher_start(Hasher& hasher);
void hasher_add(Hasher& hasher, std::span<const uint8_t> piece);
Digest hasher_finish(Hasher& hasher);

// The key ids must match, then the signature over the data and the global signature over the
// signature and the trusted comment.
shell::Status verify_data(const PublicKey& key, const Signature& signature,
                          std::span<const uint8_t> data);
// For a prehashed signature, with the data's BLAKE2b-512 already computed.
shell::Status verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest);
// Reads the file in pieces (prehashed) or maps it (the older unhashed form needs it whole).
shell::Status verify_file(const PublicKey& key, const Signature& signature,
                          const std::filesystem::path& file);

}  // namespace orvu::updates
