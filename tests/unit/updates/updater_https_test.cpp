// The updater against a real HTTPS server on loopback, whose certificate comes from a CA the
// test makes; packages and signatures are made by the real minisign tool.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support.h"
#include "updates/bundle.h"
#include "updates/minisign.h"
#include "updates/updater.h"
#include "updates/version_order.h"

namespace orvu::updates {
namespace {

// Suite-wide state is built once and shared by every test: a temporary folder, the test CA, two
// minisign key pairs, the HTTPS server serving www, and a 2.0.0 package signed with the release
// key. Each test adds its own folder with a 1.0.0 bundle and a context aimed at that server.
class UpdaterHttps : public ::testing::Test {
 protected:
  // The statics are heap pointers so they live for the whole suite. Order matters here: the server
  // needs the CA, and the signature needs the packed file.
  static void SetUpTestSuite() {
    shared_ = new TempDir(testing::fresh_folder());
    ca_ = new testing::TestCa(testing::make_test_ca(shared_->path));
    keys_ = new testing::KeyPair(testing::make_key_pair(shared_->path, "release"));
    other_keys_ = new testing::KeyPair(testing::make_key_pair(shared_->path, "other"));
    std::filesystem::create_directories(shared_->path / "www");
    server_ = new testing::HttpsServer(shared_->path / "www", *ca_);
    const auto source = shared_->path / "build" / "Orvu";
    testing::make_bundle(source, "2.0.0");
    // A 3 MiB filler file (3 << 20 bytes) gives the download a body of real size to stream in
    // chunks.
    testing::write_file(source / "resources" / "big.bin", std::string(3 << 20, 'z'));
    testing::pack(source, package_file());
    signature_ = new std::string(testing::sign(*keys_, package_file()));
  }
  // The server is deleted first, so its process ends before the shared folder it serves is removed
  // last.
  static void TearDownTestSuite() {
    delete server_;
    delete signature_;
    delete other_keys_;
    delete keys_;
    delete ca_;
    delete shared_;
  }
  // TMPDIR is unset after each test so later code does not use this test's folder, which goes away
  // with the fixture.
  void TearDown() override { unsetenv("TMPDIR"); }
  static std::filesystem::path package_file() { return shared_->path / "package.tar.gz"; }

  TempDir folder = testing::fresh_folder();
  std::filesystem::path bundle = folder.path / "Orvu";
  UpdaterContext context;

  void SetUp() override {
    // Downloads go to a temporary folder of this test's own, where the test can count them.
    std::filesystem::create_directories(folder.path / "tmp");
    setenv("TMPDIR", (folder.path / "tmp").c_str(), 1);
    testing::make_bundle(bundle, "1.0.0");
    // check fills the placeholders. With target linux and version 1.0.0+build the path becomes
    // kCheckPath, with the plus sign percent-encoded.
    context.settings.endpoints = {server_->url("/check/{{target}}/{{current_version}}")};
    context.settings.pubkey = keys_->pubkey;
    // The build metadata stays in the current version and comes back as currentVersion in the
    // check result.
    context.current_version = parse_offered_version("1.0.0+build").value();
    context.platform = current_platform();
    context.executable = bundle / "orvu";
    // Only the test CA is trusted, which is what lets the loopback certificate verify.
    context.trust_anchor_file = ca_->ca_file.string();
    // Each test starts with no request log, so requests() counts only its own requests.
    std::filesystem::remove(server_->root / "requests.log");
  }

  // A release document whose only platform entry is linux-x86_64-app, pointing at the package
  // route. The default signature is the release key's signature of the package.
  static nlohmann::json document(const std::string& version,
                                 const std::string& signature = *signature_) {
    return {{"version", version},
            {"notes", "Faster"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64-app",
               {{"url", server_->url("/package.tar.gz")}, {"signature", signature}}}}}};
  }
  static nlohmann::json route(const nlohmann::json& body, int status = 200) {
    // A string body is sent as is, anything else is dumped to JSON text, so route("<html>") sends
    // a body that is not JSON.
    return {{"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()}};
  }
  static nlohmann::json package_route() {
    return {{"status", 200}, {"file", package_file().string()}};
  }
  // Downloaded packages wait in folders "orvu-package-*" of the temporary folder.
  static size_t package_folders() {
    size_t count = 0;
    // Scans the same temporary folder the updater uses, which SetUp points at this test's tmp
    // folder through TMPDIR.
    for (const auto& entry : std::filesystem::directory_iterator(system_temp_folder())) {
      // rfind at position 0 works as a prefix test.
      if (entry.path().filename().string().rfind("orvu-package-", 0) == 0) ++count;
    }
    return count;
  }
  static std::string message(const shell::Status& status) {
    return status.ok() ? "" : status.error().message;
  }

  static TempDir* shared_;
  static testing::TestCa* ca_;
  static testing::KeyPair* keys_;
  static testing::KeyPair* other_keys_;
  static testing::HttpsServer* server_;
  static std::string* signature_;
};
TempDir* UpdaterHttps::shared_ = nullptr;
testing::TestCa* UpdaterHttps::ca_ = nullptr;
testing::KeyPair* UpdaterHttps::keys_ = nullptr;
testing::KeyPair* UpdaterHttps::other_keys_ = nullptr;
testing::HttpsServer* UpdaterHttps::server_ = nullptr;
std::string* UpdaterHttps::signature_ = nullptr;

// The check path for target linux and current version 1.0.0+build, with + encoded as %2B.
const char* kCheckPath = "/check/linux/1.0.0%2Bbuild";

// Runs the whole path: check finds 2.0.0, download streams the package with events, install swaps
// it into the bundle, and the relaunch command starts the new script.
TEST_F(UpdaterHttps, ChecksDownloadsInstallsAndRelaunchesTheNewBundle) {
  server_->set_routes(
      {{kCheckPath, route(document("v2.0.0"))}, {"/package.tar.gz", package_route()}});
  CheckOptions options;
  options.headers = {{"X-Client", "planner"}};
  auto found = check(context, options);
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  const Update& update = *found.value();
  // check_result_json reports the resource id it is given. version drops the leading v of v2.0.0,
  // while rawJson is the document exactly as served.
  const nlohmann::json result = check_result_json(update, 7);
  EXPECT_EQ(result["rid"], 7);
  EXPECT_EQ(result["currentVersion"], "1.0.0+build");
  EXPECT_EQ(result["version"], "2.0.0");
  EXPECT_EQ(result["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(result["body"], "Faster");
  EXPECT_EQ(result["rawJson"], document("v2.0.0"));

  // The bridge runs the commands on worker threads; events arrive there, in order.
  std::vector<nlohmann::json> events;
  std::optional<shell::Result<Package>> downloaded;
  std::thread worker([&] {
    downloaded = download(update, {},
                          [&](const DownloadEvent& event) { events.push_back(event_json(event)); });
  });
  worker.join();
  auto& package = *downloaded;
  ASSERT_TRUE(package.ok()) << package.error().message;
  const auto size = std::filesystem::file_size(package_file());
  // Started comes first, carrying the package size as contentLength, and Finished comes last.
  // Every event in between must be Progress, and their chunkLength values must add up to the size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));
  uint64_t received = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(received, size);

  const auto requests = server_->requests();
  // There is one request for the check and one for the package. The download was given no options,
  // so it sends application/octet-stream but reuses the check's X-Client header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], kCheckPath);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["X-Client"], "planner");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], kUserAgent);
  EXPECT_EQ(requests[1]["headers"]["Accept"], "application/octet-stream");
  EXPECT_EQ(requests[1]["headers"]["X-Client"], "planner");  // kept from the check

  // Installed, the old code still runs until the relaunch starts the new one.
  ASSERT_EQ(message(install(update, package.value())), "");
  EXPECT_EQ(testing::read_file(bundle / "resources" / "version.txt"), "2.0.0\n");
  // The first two argv entries are run through sh. The output shows the 2.0.0 script ran and
  // received --from-update.
  const Relaunch relaunch = relaunch_command(context.executable, {"--from-update"});
  const auto out = folder.path / "relaunch.out";
  ASSERT_EQ(
      testing::sh("'" + relaunch.argv[0] + "' '" + relaunch.argv[1] + "' > '" + out.string() + "'"),
      0);
  EXPECT_EQ(testing::read_file(out), "2.0.0 --from-update\n");
}

// Three endpoints are tried in order. Each case sets all three routes, then checks both the
// outcome and how many requests were made.
TEST_F(UpdaterHttps, FollowsTheEndpointRules) {
  context.settings.endpoints = {server_->url("/a/{{target}}/{{current_version}}"),
                                server_->url("/b"), server_->url("/c")};
  const auto valid = route(document("2.0.0"));
  const auto invalid = route(nlohmann::json{{"version", "2.0.0"}, {"signature", "s"}});
  const struct {
    const char* name;
    nlohmann::json a, b, c;
    const char* error;  // empty: an update was found; "null": no update
    size_t requests;
  } cases[] = {
      {"204 stops the search", route("", 204), valid, valid, "null", 1},
      {"other statuses go on", route("down", 500), route("gone", 404), valid, "", 3},
      {"an invalid document is remembered", invalid, route("x", 404), route("x", 404),
       "the `url` field was not set on the updater response", 3},
      {"a valid document forgets it", invalid, valid, valid, "", 2},
      {"nothing found", route("x", 404), route("x", 503), route("x", 404),
       "Could not fetch a valid release JSON from the remote", 3},
      {"a body that is not JSON ends the check", route("<html>"), valid, valid,
       "error decoding response body: the body is not valid JSON", 1},
      {"no platform entry, even for an old version",
       route(nlohmann::json{{"version", "0.1.0"}, {"platforms", nlohmann::json::object()}}), valid,
       valid,
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response "
       "`platforms` object",
       1},
  };
  // The outcome is the error text, an empty string for a found update, or null for none. 204 ends
  // the search with no update, and other statuses move on. An invalid document's error is kept,
  // but only reported if no later endpoint gives a valid one. A body that is not JSON stops at
  // once, and so does a missing platform entry, even for 0.1.0, older than the current version.
  // Only an all-failing run gives the generic message.
  for (const auto& c : cases) {
    server_->set_routes({{"/a/linux/1.0.0%2Bbuild", c.a}, {"/b", c.b}, {"/c", c.c}});
    std::filesystem::remove(server_->root / "requests.log");
    auto found = check(context, {});
    const std::string outcome = !found.ok() ? found.error().message : found.value() ? "" : "null";
    EXPECT_EQ(outcome, c.error) << c.name;
    EXPECT_EQ(server_->requests().size(), c.requests) << c.name;
  }

  // An empty endpoint list fails before any request is made.
  context.settings.endpoints = {};
  EXPECT_EQ(check(context, {}).error().message, "Updater does not have any endpoints set.");
}

// With current version 1.2.3, an equal version is never offered, even with downgrades allowed, and
// 1.2.2 is offered only with them. 1.2.3-beta ranks below 1.2.3, while 1.2.3+2, differing only in
// build metadata, counts as an update.
TEST_F(UpdaterHttps, OffersOnlyNewerVersionsUnlessDowngradesAreAllowed) {
  context.current_version = parse_offered_version("1.2.3").value();
  context.settings.endpoints = {server_->url("/check")};
  const struct {
    const char* offered;
    bool allow_downgrades;
    bool update;
  } cases[] = {{"1.2.3", false, false}, {"1.2.3", true, false},       {"1.2.2", false, false},
               {"1.2.2", true, true},   {"1.2.3-beta", false, false}, {"1.2.3+2", false, true}};
  for (const auto& c : cases) {
    server_->set_routes({{"/check", route(document(c.offered))}});
    CheckOptions options;
    options.allow_downgrades = c.allow_downgrades;
    auto found = check(context, options);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value().has_value(), c.update) << c.offered << " " << c.allow_downgrades;
  }
}

// Each failure must leave the 1.0.0 bundle untouched and no orvu-package folder behind. Only the
// wrong-key case reaches Finished, because its body arrived whole and the signature check after it
// failed.
TEST_F(UpdaterHttps, ReportsFailedDownloadsAndInstallsNothing) {
  // A valid signature of the same package, made with the other key.
  const std::string other_signature = testing::sign(*other_keys_, package_file());
  const auto size = std::filesystem::file_size(package_file());
  const struct {
    const char* name;
    nlohmann::json package;
    std::string signature;
    const char* error_start;
    bool finished;
  } cases[] = {
      {"404", route("missing", 404), *signature_,
       "Download request failed with status: 404 Not Found", false},
      {"closed mid-body",
       {{"file", package_file().string()}, {"close_after", size / 2}},
       *signature_,
       "error sending request for url",
       false},
      {"other key", package_route(), other_signature,
       "The signature was created with a different key than the one provided", true},
  };
  for (const auto& c : cases) {
    server_->set_routes(
        {{kCheckPath, route(document("2.0.0", c.signature))}, {"/package.tar.gz", c.package}});
    auto found = check(context, {});
    ASSERT_TRUE(found.ok() && found.value()) << c.name;
    std::vector<std::string> events;
    const auto status = download_and_install(*found.value(), {}, [&](const DownloadEvent& event) {
      events.push_back(event_json(event)["event"].get<std::string>());
    });
    ASSERT_FALSE(status.ok()) << c.name;
    // A position-0 rfind checks that the message starts with error_start, since the full texts
    // carry details such as the URL.
    EXPECT_EQ(status.error().message.rfind(c.error_start, 0), 0u)
        << c.name << ": " << status.error().message;
    EXPECT_EQ(!events.empty() && events.back() == "Finished", c.finished) << c.name;
    EXPECT_EQ(testing::read_file(bundle / "resources" / "version.txt"), "1.0.0\n") << c.name;
    EXPECT_EQ(package_folders(), 0u) << c.name << ": the refused package is deleted";
  }
}

// With no Content-Length header, Started carries a null contentLength. An empty body sends
// Finished alone and the download then fails, which the last check ties to there being a single
// event.
TEST_F(UpdaterHttps, ReportsContentLengthOnlyWhenTheServerSendsIt) {
  const struct {
    const char* name;
    nlohmann::json package;
    nlohmann::json first_event;
  } cases[] = {
      {"no Content-Length",
       {{"file", package_file().string()}, {"no_length", true}},
       {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}},
      {"empty body", {{"body", ""}}, {{"event", "Finished"}}},  // Finished only, then refused
  };
  for (const auto& c : cases) {
    server_->set_routes({{kCheckPath, route(document("2.0.0"))}, {"/package.tar.gz", c.package}});
    auto found = check(context, {});
    ASSERT_TRUE(found.ok() && found.value()) << c.name;
    std::vector<nlohmann::json> events;
    auto package = download(*found.value(), {}, [&](const DownloadEvent& event) {
      events.push_back(event_json(event));
    });
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.front(), c.first_event) << c.name;
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}})) << c.name;
    EXPECT_EQ(package.ok(), events.size() > 1) << c.name;
  }
}

// A 3-second delay before the reply, against a 300 ms timeout, must fail the check with a
// timed-out message.
TEST_F(UpdaterHttps, ATimeoutBoundsEachRequest) {
  server_->set_routes(
      {{kCheckPath, {{"status", 200}, {"body", document("2.0.0").dump()}, {"delay", 3}}}});
  CheckOptions options;
  options.timeout_ms = 300;
  auto found = check(context, options);
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().message.find("timed out"), std::string::npos) << found.error().message;

  // The check's timeout is kept for the download; a slow body fails it.
  const auto noise = folder.path / "noise.bin";
  // The 2,000,000 random bytes are served slowly, so the whole body takes longer than the
  // one-second timeout. The download is given no options and inherits that timeout from the check.
  ASSERT_EQ(testing::sh("head -c 2000000 /dev/urandom > '" + noise.string() + "'"), 0);
  server_->set_routes({{kCheckPath, route(document("2.0.0"))},
                       {"/package.tar.gz", {{"file", noise.string()}, {"slow_body", 0.5}}}});
  options.timeout_ms = 1000;
  found = check(context, options);
  ASSERT_TRUE(found.ok() && found.value());
  auto package = download(*found.value(), {}, {});
  ASSERT_FALSE(package.ok());
  EXPECT_NE(package.error().message.find("timed out"), std::string::npos)
      << package.error().message;
}

// Clearing the anchor must make the check fail on the unknown CA rather than connect, and the
// error text must mention the certificate.
TEST_F(UpdaterHttps, TrustsOnlyCertificatesTheTrustStoreVouchesFor) {
  server_->set_routes({{kCheckPath, route(document("2.0.0"))}});
  context.trust_anchor_file.clear();  // the system's store, which does not know the test CA
  auto found = check(context, {});
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().message.find("certificate"), std::string::npos) << found.error().message;
}

}  // namespace
}  // namespace orvu::updates
