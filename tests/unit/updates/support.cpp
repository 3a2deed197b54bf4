/*
 * Implements the shared test helpers by driving real tools. Files are read and written whole in
 * binary. Key pairs and signatures come from the minisign command line, and a throwaway CA with a
 * loopback server certificate comes from openssl. HttpsServer forks a python3 script and talks to
 * it only through files in its root folder. set_routes writes routes.json, the script writes the
 * port file the constructor waits for, and requests() reads requests.log. Helpers that fail throw
 * std::runtime_error, so a fixture's setup stops at once.
 */
#include "support.h"

#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvu::updates::testing {

std::filesystem::path temp_folder_root() { return system_temp_folder(); }

// Throws instead of returning an error, so a fixture member initialised from it fails the test at
// construction.
TempDir fresh_folder(const std::string& prefix) {
  auto folder = make_temp_dir(temp_folder_root(), prefix);
  if (!folder) throw std::runtime_error(folder.error().message);
  return std::move(folder.value());
}

// std::system runs the line through /bin/sh. A child that did not exit normally, for example one
// killed by a signal, is reported as 128, so callers comparing against 0 still see a failure.
int sh(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A file that cannot be opened gives an empty string rather than an error. The HttpsServer
// constructor relies on this when the port file never appears.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes. The string
// is therefore sized one past the text and trimmed afterwards.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// -G makes a new pair, -W leaves the secret key without a password so signing needs no input, and
// -f overwrites files of the same name. pubkey is the base64 of the whole public-key file as
// written.
KeyPair make_key_pair(const std::filesystem::path& folder, const std::string& name) {
  KeyPair keys{folder / (name + ".pub"), folder / (name + ".key"), {}};
  if (sh("minisign -G -W -f -p '" + keys.public_key_file.string() + "' -s '" +
         keys.secret_key_file.string() + "' >/dev/null 2>&1") != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  keys.pubkey = base64(read_file(keys.public_key_file));
  return keys;
}

// Writes file.minisig next to the file. -l asks for the legacy form, and -t sets the trusted
// comment. Stdin is /dev/null so minisign cannot wait for input. A non-zero exit throws.
std::string sign(const KeyPair& keys, const std::filesystem::path& file, bool legacy,
                 const std::string& trusted_comment) {
  const std::string signature_file = file.string() + ".minisig";
  const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                              keys.secret_key_file.string() + "' -m '" + file.string() + "' -x '" +
                              signature_file + "' -t '" + trusted_comment +
                              "' </dev/null >/dev/null 2>&1";
  if (sh(command) != 0) throw std::runtime_error("minisign -S failed");
  return base64(read_file(signature_file));
}

// The script echoes its version and then its arguments, which the relaunch test reads back.
// VERSION is a relative symlink, so a copy that keeps links can be told apart from one that does
// not.
void make_bundle(const std::filesystem::path& folder, const std::string& version) {
  std::filesystem::create_directories(folder / "resources");
  write_file(folder / "orvu", "#!/bin/sh\necho " + version + " \"$@\"\n");
  std::filesystem::permissions(folder / "orvu", std::filesystem::perms(0755));
  write_file(folder / "resources" / "version.txt", version + "\n");
  std::filesystem::create_symlink("resources/version.txt", folder / "VERSION");
}

// Archiving from the parent with -C and only the folder's name gives one top-level folder named
// like the bundle.
void pack(const std::filesystem::path& bundle_folder, const std::filesystem::path& archive) {
  if (sh("tar czf '" + archive.string() + "' -C '" + bundle_folder.parent_path().string() + "' '" +
         bundle_folder.filename().string() + "'") != 0) {
    throw std::runtime_error("tar czf failed");
  }
}

TestCa make_test_ca(const std::filesystem::path& folder) {
  TestCa ca{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const std::string f = folder.string();
  write_file(folder / "ext.cnf",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  const std::string commands =
      "cd '" + f +
      "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
      "-out ca.pem "
      "-days 2 -subj '/CN=Orvu Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out "
      "server.csr "
      "-subj /CN=localhost && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 2 "
      "-extfile ext.cnf";
  // The commands are joined with &&, so the first failure stops the rest and makes the group's
  // exit status non-zero.
  if (sh("(" + commands + ") >/dev/null 2>&1") != 0) throw std::runtime_error("openssl failed");
  return ca;
}

// An empty route table is written before the fork, so the script finds routes.json from its first
// read. The script path is taken from this source file's location at compile time.
HttpsServer::HttpsServer(const std::filesystem::path& folder, const TestCa& ca) : root(folder) {
  set_routes(nlohmann::json::object());
  const std::filesystem::path port_file = root / "port";
  const std::string script =
      (std::filesystem::path(__FILE__).parent_path() / "https_server.py").string();
  // The child replaces itself with python3. If exec fails it leaves through _exit(127), so no
  // parent destructors run in the child.
  pid = fork();
  if (pid == 0) {
    execlp("python3", "python3", script.c_str(), root.c_str(), ca.cert_file.c_str(),
           ca.key_file.c_str(), port_file.c_str(), nullptr);
    _exit(127);
  }
  // Waits up to 500 times 10 ms, about five seconds, for the port file. A missing or non-numeric
  // file reads as port 0 and throws.
  for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  port = std::atoi(read_file(port_file).c_str());
  if (port == 0) throw std::runtime_error("the HTTPS server did not start");
}

// Sends SIGTERM to the child and waits for it to exit. pid stays -1 when fork failed, so the kill
// is skipped then.
HttpsServer::~HttpsServer() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port) + path;
}

// Writes a temporary file and renames it over routes.json, so the server never reads a
// half-written table.
void HttpsServer::set_routes(const nlohmann::json& routes) const {
  write_file(root / "routes.json.tmp", routes.dump());
  std::filesystem::rename(root / "routes.json.tmp", root / "routes.json");
}

// Each non-empty line of requests.log is one JSON object. A missing log gives no requests, which
// the fixtures rely on after removing it.
std::vector<nlohmann::json> HttpsServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(root / "requests.log"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace orvu::updates::testing
