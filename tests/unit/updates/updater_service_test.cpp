// The "updater" service as pages reach it: calls through the command interface, the work on worker
// threads, handles between the calls and progress on the call's channel, against a real HTTPS
// server on loopback whose certificate comes from a CA the test makes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/testing/recording_app.h"
#include "shell/testing/fake_invocation.h"
#include "support.h"
#include "updates/updater_service.h"
#include "updates/version_order.h"

namespace orvu::updates {
namespace {

using shell::testing::FakeInvocation;

// Runs each command's work on a thread of its own, as the service does, and lets the test wait.
struct Workers {
  std::vector<std::thread> threads;
  // The task runner captures this, so the Workers object must outlive every task the service posts
  // to it.
  TaskRunner runner() {
    return [this](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  }
  // Clearing after the joins makes each call() wait only on the threads that its own command
  // started.
  void join() {
    for (auto& thread : threads) thread.join();
    threads.clear();
  }
};

class UpdaterServiceTest : public ::testing::Test {
 protected:
  // Builds what every test shares, once per suite: a CA for the loopback HTTPS server, the release
  // key pair, and a 2.0.0 bundle packed and signed with that key. The bundle is served next to an
  // update document that offers it.
  static void SetUpTestSuite() {
    shared_ = new TempDir(testing::fresh_folder());
    ca_ = new testing::TestCa(testing::make_test_ca(shared_->path));
    keys_ = new testing::KeyPair(testing::make_key_pair(shared_->path, "release"));
    std::filesystem::create_directories(shared_->path / "www");
    server_ = new testing::HttpsServer(shared_->path / "www", *ca_);
    const auto source = shared_->path / "build" / "Orvu";
    testing::make_bundle(source, "2.0.0");
    testing::pack(source, shared_->path / "package.tar.gz");
    const std::string signature = testing::sign(*keys_, shared_->path / "package.tar.gz");
    // The document names only the "linux-x86_64-app" platform and carries no date, which is why
    // the first test expects "date" to be null.
    const nlohmann::json document = {
        {"version", "2.0.0"},
        {"platforms",
         {{"linux-x86_64-app",
           {{"url", server_->url("/package.tar.gz")}, {"signature", signature}}}}}};
    // The check route is the endpoint template from SetUp filled with target "linux" and current
    // version "1.0.0". The package route serves the packed file, so the file's size is the
    // contentLength the download reports.
    server_->set_routes(
        {{"/check/linux/1.0.0", {{"status", 200}, {"body", document.dump()}}},
         {"/package.tar.gz",
          {{"status", 200}, {"file", (shared_->path / "package.tar.gz").string()}}}});
  }
  // Deleted in the reverse order of creation, server first, since it was built over the CA and the
  // shared folder.
  static void TearDownTestSuite() {
    delete server_;
    delete keys_;
    delete ca_;
    delete shared_;
  }

  // Each test gets its own 1.0.0 bundle, so an install in one test never shows in another. Using
  // the CA file as the trust anchor lets the service verify the loopback server's certificate.
  void SetUp() override {
    testing::make_bundle(bundle, "1.0.0");
    UpdaterContext context;
    context.settings.endpoints = {server_->url("/check/{{target}}/{{current_version}}")};
    context.settings.pubkey = keys_->pubkey;
    context.current_version = parse_offered_version("1.0.0").value();
    context.platform = current_platform();
    context.executable = bundle / "orvu";
    context.trust_anchor_file = ca_->ca_file.string();
    service = std::make_unique<UpdaterService>(std::move(context), workers.runner());
  }
  // Joins any thread still running before the members it may touch are destroyed.
  void TearDown() override { workers.join(); }

  // Makes the call, waits for its work and returns it with its reply.
  std::shared_ptr<FakeInvocation> call(const std::string& command, const nlohmann::json& body) {
    auto invocation = std::make_shared<FakeInvocation>("plugin:updater|" + command, body.dump());
    // handle_command returns whether the service takes the command; the reply arrives later, from
    // a worker thread.
    EXPECT_TRUE(service->handle_command(app, invocation)) << command;
    // Joining first makes the reply count and the channel messages final before they are checked.
    workers.join();
    EXPECT_EQ(invocation->replies, 1) << command;
    return invocation;
  }
  uint64_t found_update() {
    auto checked = call("check", nlohmann::json::object());
    EXPECT_TRUE(checked->value) << checked->error.value_or("");
    // Reads the update handle from the "rid" field of the check reply.
    return nlohmann::json::parse(checked->value.value_or("null")).value("rid", uint64_t{0});
  }
  // The bundle records its version in resources/version.txt; the tests expect "1.0.0\n" before an
  // install and "2.0.0\n" after one.
  std::string version_in_bundle() const {
    return testing::read_file(bundle / "resources" / "version.txt");
  }

  static TempDir* shared_;
  static testing::TestCa* ca_;
  static testing::KeyPair* keys_;
  static testing::HttpsServer* server_;

  // Declared before bundle, which is initialised from folder.path, so the member order matters
  // here.
  TempDir folder = testing::fresh_folder();
  std::filesystem::path bundle = folder.path / "Orvu";
  shell::testing::RecordingApp app;
  // Declared before service, so the service is destroyed before the threads it posted to go away.
  Workers workers;
  std::unique_ptr<UpdaterService> service;
};
TempDir* UpdaterServiceTest::shared_ = nullptr;
testing::TestCa* UpdaterServiceTest::ca_ = nullptr;
testing::KeyPair* UpdaterServiceTest::keys_ = nullptr;
testing::HttpsServer* UpdaterServiceTest::server_ = nullptr;

// A channel reference in the form the service reads; the bare "4" in the refusal cases is rejected
// as an invalid channel reference.
constexpr const char* kChannel = "__orvu_channel__:4";

TEST_F(UpdaterServiceTest, CheckDownloadThenInstallThroughTheHandles) {
  EXPECT_EQ(service->name(), "updater");
  auto checked =
      call("check",
           nlohmann::json::parse(R"({"headers": [["X-Client", "planner"]], "timeout": 30000})"));
  ASSERT_TRUE(checked->value) << checked->error.value_or("");
  const auto result = nlohmann::json::parse(*checked->value);
  EXPECT_EQ(result["currentVersion"], "1.0.0");
  EXPECT_EQ(result["version"], "2.0.0");
  EXPECT_TRUE(result["date"].is_null());
  // A handle to the found update, which download and install take later.
  const uint64_t rid = result["rid"].get<uint64_t>();

  auto downloaded = call("download", {{"rid", rid}, {"onEvent", kChannel}});
  ASSERT_TRUE(downloaded->value) << downloaded->error.value_or("");
  // The download replies with a second handle, to the downloaded bytes, which install needs
  // together with the update handle.
  const uint64_t bytes_rid = nlohmann::json::parse(*downloaded->value).get<uint64_t>();
  // Started first, then the pieces adding up to the package, Finished last.
  const auto& messages = downloaded->channels.at(kChannel)->messages;
  // At least three messages: Started, one or more Progress, then Finished.
  ASSERT_GE(messages.size(), 3u);
  const auto size = std::filesystem::file_size(shared_->path / "package.tar.gz");
  EXPECT_EQ(nlohmann::json::parse(messages.front()),
            (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  EXPECT_EQ(nlohmann::json::parse(messages.back()), (nlohmann::json{{"event", "Finished"}}));
  uint64_t received = 0;
  // Every message between the first and the last must be Progress, and their chunkLength values
  // must add up to the package size.
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    const auto event = nlohmann::json::parse(messages[i]);
    EXPECT_EQ(event["event"], "Progress");
    received += event["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(received, size);
  // Downloading on its own leaves the bundle as it was.
  EXPECT_EQ(version_in_bundle(), "1.0.0\n");

  // Handles are not interchangeable, and an unknown one touches nothing.
  EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", bytes_rid + 50}})->error,
            invalid_handle(bytes_rid + 50));
  // Each handle is checked on its own, and the error names whichever value is unknown, here rid +
  // 50.
  EXPECT_EQ(call("install", {{"updateRid", rid + 50}, {"bytesRid", bytes_rid}})->error,
            invalid_handle(rid + 50));
  EXPECT_EQ(version_in_bundle(), "1.0.0\n");

  auto installed = call("install", {{"updateRid", rid}, {"bytesRid", bytes_rid}});
  // The reply value is the JSON text "null", not an empty reply.
  EXPECT_EQ(installed->value, "null") << installed->error.value_or("");
  EXPECT_EQ(version_in_bundle(), "2.0.0\n");
}

TEST_F(UpdaterServiceTest, DownloadAndInstallReplacesTheBundle) {
  const uint64_t rid = found_update();
  // A single call that downloads and installs, reporting progress on the same channel.
  auto done = call("download_and_install", {{"rid", rid}, {"onEvent", kChannel}});
  EXPECT_EQ(done->value, "null") << done->error.value_or("");
  EXPECT_EQ(nlohmann::json::parse(done->channels.at(kChannel)->messages.back()),
            (nlohmann::json{{"event", "Finished"}}));
  EXPECT_EQ(version_in_bundle(), "2.0.0\n");
}

TEST_F(UpdaterServiceTest, RefusesBadCallsAndPassesTheCoreErrorsOn) {
  const uint64_t rid = found_update();
  // A header name containing a space is refused. The expected message is taken from
  // validate_headers itself, so these cases follow its wording.
  const Headers bad = {{"Bad Name", "x"}};
  struct Case {
    const char* command;
    nlohmann::json body;
    std::string error;
  };
  // Each case must be refused with exactly this text; rid + 1 is expected to be an unknown update
  // handle.
  const Case cases[] = {
      {"download",
       {{"rid", rid}, {"onEvent", "4"}},
       "invalid args `onEvent` for command `download`: invalid channel reference: string \"4\""},
      {"download_and_install", {{"rid", rid + 1}, {"onEvent", kChannel}}, invalid_handle(rid + 1)},
      {"download",
       {{"rid", rid}, {"onEvent", kChannel}, {"headers", bad}},
       validate_headers(bad).error().message},
      {"check", {{"headers", bad}}, validate_headers(bad).error().message},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.body)->error, c.error) << c.command << " " << c.body.dump();
  }
  // None of the refused calls changed the bundle.
  EXPECT_EQ(version_in_bundle(), "1.0.0\n");
  // The service does not take a close command, so handle_command returns false. call() is not used
  // here because it expects a reply.
  EXPECT_FALSE(
      service->handle_command(app, std::make_shared<FakeInvocation>("plugin:updater|close", "{}")));
}

}  // namespace
}  // namespace orvu::updates
