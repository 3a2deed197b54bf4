/*
 * Tests minisign signature checking for an update package: decoding Base64-wrapped public keys and
 * signatures, verifying data in memory, from a file, or as a BLAKE2b-512 digest built piece by
 * piece, and the error returned for each kind of bad input. One temporary folder for the whole
 * suite holds two key pairs and a 300013-byte package. SetUpTestSuite creates them once and
 * TearDownTestSuite deletes them.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "updates/minisign.h"

namespace orvu::updates {
namespace {

using testing::base64;

// Keys and signatures come from the real minisign tool.
class Minisign : public ::testing::Test {
 protected:
  // Held through static pointers, so their lifetime is set by SetUpTestSuite and TearDownTestSuite
  // and shared by every test; data_ is 300000 bytes of x plus 13 more, 300013 in all.
  static void SetUpTestSuite() {
    folder_ = new TempDir(testing::fresh_folder());
    keys_ = new testing::KeyPair(testing::make_key_pair(folder_->path, "release"));
    other_ = new testing::KeyPair(testing::make_key_pair(folder_->path, "other"));
    data_ = std::string(300000, 'x') + "package bytes";
    testing::write_file(folder_->path / "package.tar.gz", data_);
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete other_;
    // The folder goes last, after the key pairs that were made inside it.
    delete folder_;
  }

  static std::filesystem::path file() { return folder_->path / "package.tar.gz"; }
  static std::string sign(const testing::KeyPair& keys, bool legacy = false) {
    return testing::sign(keys, file(), legacy);
  }
  static shell::Status verify(const std::string& pubkey, const std::string& signature,
                              const std::string& data) {
    // Decoding the key and then the signature, and returning the first decode error, lets the
    // cases below tell decode failures from verification failures.
    auto key = decode_public_key(pubkey);
    if (!key) return key.error();
    auto sig = decode_signature(signature);
    if (!sig) return sig.error();
    return verify_data(key.value(), sig.value(),
                       {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  }
  static std::string message(const shell::Status& status) {
    return status.ok() ? "" : status.error().message;
  }

  static TempDir* folder_;
  static testing::KeyPair* keys_;
  static testing::KeyPair* other_;
  static std::string data_;
};
TempDir* Minisign::folder_ = nullptr;
testing::KeyPair* Minisign::keys_ = nullptr;
testing::KeyPair* Minisign::other_ = nullptr;
std::string Minisign::data_;

TEST_F(Minisign, AcceptsHashedAndLegacySignaturesOfTheKey) {
  for (bool legacy : {false, true}) {
    const std::string signature = sign(*keys_, legacy);
    // Normal signatures are marked prehashed and legacy ones are not; both must verify in memory
    // and from the file.
    EXPECT_EQ(decode_signature(signature).value().prehashed, !legacy);
    EXPECT_EQ(message(verify(keys_->pubkey, signature, data_)), "") << "legacy " << legacy;
    const auto key = decode_public_key(keys_->pubkey).value();
    EXPECT_TRUE(verify_file(key, decode_signature(signature).value(), file()).ok())
        << "legacy " << legacy;
  }
}

TEST_F(Minisign, HashesPieceByPieceAsTheFileArrives) {
  const auto key = decode_public_key(keys_->pubkey).value();
  const auto signature = decode_signature(sign(*keys_)).value();
  Hasher hasher;
  hasher_start(hasher);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data_.data());
  // Pieces of 7919 bytes do not divide 300013 evenly: 37 full pieces make 293003 bytes, and a 38th
  // piece of 7010 bytes ends the data.
  for (size_t at = 0; at < data_.size(); at += 7919) {
    hasher_add(hasher, {bytes + at, std::min<size_t>(7919, data_.size() - at)});
  }
  const Digest digest = hasher_finish(hasher);
  EXPECT_TRUE(verify_digest(key, signature, digest).ok());
  // The same digest as libsodium's BLAKE2b-512.
  Digest reference{};
  crypto_generichash_blake2b(reference.data(), reference.size(), bytes, data_.size(), nullptr, 0);
  EXPECT_EQ(digest, reference);
}

TEST_F(Minisign, RefusesWhatDoesNotVerify) {
  const std::string good = sign(*keys_);
  const std::string legacy = sign(*keys_, true);
  // The trusted comment is covered by the global signature.
  testing::sign(*keys_, file(), false, "timestamp:1\tfile:a");
  std::string tampered_comment = testing::read_file(file().string() + ".minisig");
  tampered_comment.replace(tampered_comment.find("file:a"), 6, "file:b");
  std::string tampered_data = data_;
  // One flipped bit makes the data match neither kind of signature.
  tampered_data[1000] ^= 1;

  // Errors fall into four kinds: a signature from another key; data or a trusted comment that
  // fails to verify; input that is not Base64 or not UTF-8 once decoded, with one message for keys
  // and signatures alike; and decoded text without the expected comment and payload lines.
  const struct {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string data;
    const char* error;
  } cases[] = {
      {"other key", other_->pubkey, good, data_, kOtherKey},
      {"tampered data", keys_->pubkey, good, tampered_data, kVerificationFailed},
      {"tampered data, legacy", keys_->pubkey, legacy, tampered_data, kVerificationFailed},
      {"tampered trusted comment", keys_->pubkey, base64(tampered_comment), data_,
       kVerificationFailed},
      {"bad Base64 signature", keys_->pubkey, "not*base64!", data_, kUndecodableSignature},
      {"bad Base64 key", "@@@", good, data_, kUndecodableSignature},
      {"signature not UTF-8", keys_->pubkey, base64("untrusted comment: \xff\xfe\n"), data_,
       kUndecodableSignature},
      {"key not UTF-8", base64("\xc3\x28"), good, data_, kUndecodableSignature},
      {"signature text malformed", keys_->pubkey, base64("untrusted comment: x\nAAAA\n"), data_,
       kInvalidEncoding},
      {"key text malformed", base64("untrusted comment: x\nRWQ=\n"), good, data_, kInvalidEncoding},
      {"signature without comment lines", keys_->pubkey, base64("hello"), data_, kInvalidEncoding},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message(verify(c.pubkey, c.signature, c.data)), c.error) << c.name;
}

}  // namespace
}  // namespace orvu::updates
