// What the updater's tests share: temporary folders, shell commands, minisign key pairs made by
// the real minisign tool, a test CA made with openssl and a real HTTPS server on loopback.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "updates/temp_dir.h"

namespace orvu::updates::testing {

std::filesystem::path temp_folder_root();
TempDir fresh_folder(const std::string& prefix = "orvu-test-");

// Runs a /bin/sh command line; returns its exit status.
int sh(const std::string& command);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
std::string base64(const std::string& bytes);

struct KeyPair {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;
  std::string pubkey;  // Base64 of the public-key file, as the settings hold it
};
KeyPair make_key_pair(const std::filesystem::path& folder, const std::string& name);

// Base64 of the signature file minisign writes for file; legacy: the older unhashed form.
std::string sign(const KeyPair& keys, const std::filesystem::path& file, bool legacy = false,
                 const std::string& trusted_comment = "timestamp:1700000000\tfile:package.tar.gz");

// A bundle folder with an executable script that prints version, packed with tar czf.
void make_bundle(const std::filesystem::path& folder, const std::string& version);
void pack(const std::filesystem::path& bundle_folder, const std::filesystem::path& archive);

struct TestCa {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
TestCa make_test_ca(const std::filesystem::path& folder);

// The server of https_server.py, ended when this goes away.
struct HttpsServer {
  std::filesystem::path root;
  pid_t pid = -1;
  int port = 0;

  HttpsServer(const std::filesystem::path& root, const TestCa& ca);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  std::string url(const std::string& path) const;
  void set_routes(const nlohmann::json& routes) const;
  std::vector<nlohmann::json> requests() const;
};

}  // namespace orvu::updates::testing
