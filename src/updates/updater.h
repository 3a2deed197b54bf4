// The updater's four operations as the command bridge calls them, each blocking and safe to run
// on a worker thread: check, download (progress reported through a callback, in order),
// install and download_and_install. Every failure is an error text for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "shell/result.h"
#include "updates/endpoints.h"
#include "updates/http_client.h"
#include "updates/install.h"
#include "updates/platform.h"
#include "updates/release_document.h"
#include "updates/temp_dir.h"

namespace orvu::updates {

inline constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr const char* kNoReleaseDocument =
    "Could not fetch a valid release JSON from the remote";

// What the updater service is set up with at start-up.
struct UpdaterContext {
  UpdaterSettings settings;
  config::SemanticVersion current_version;
  Platform platform;
  std::filesystem::path executable;  // the running program, as found at start-up
  std::string trust_anchor_file;     // tests and benchmark only; see RequestOptions
};

// Built once at start-up from the configuration: the "updater" settings (a non-https endpoint
// fails with its message, which start-up treats as fatal), the program's version, this
// platform and the running executable.
shell::Result<UpdaterContext> make_updater_context(const config::Config& config,
                                                   const std::filesystem::path& executable);

struct CheckOptions {
  Headers headers;
  std::optional<uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// A found update, kept under a handle for its download and install.
struct Update {
  config::SemanticVersion current_version;
  config::SemanticVersion version;
  std::optional<std::string> date;  // RFC 3339
  std::optional<std::string> body;
  DownloadSource source;
  RequestOptions request;  // the check's headers, timeout, proxy
  nlohmann::json raw_json;
  std::filesystem::path bundle;
  std::string pubkey;
};

// nullopt: no update.
shell::Result<std::optional<Update>> check(const UpdaterContext& context,
                                           const CheckOptions& options);

// {"rid", "currentVersion", "version", "date", "body", "rawJson"}
nlohmann::json check_result_json(const Update& update, uint64_t rid);

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<uint64_t> content_length;  // started
  uint64_t chunk_length = 0;               // progress
};
using EventSink = std::function<void(const DownloadEvent&)>;

// {"event": "Started", "data": {"contentLength": N}} and the like.
nlohmann::json event_json(const DownloadEvent& event);

struct DownloadOptions {
  std::optional<Headers> headers;  // replace the check's headers for this download
  std::optional<uint64_t> timeout_ms;
};

// A downloaded package whose signature has been verified; the file lives as long as this does.
struct Package {
  TempDir folder;
  std::filesystem::path file;
  uint64_t size = 0;
};

// Streams the package to a temporary file while hashing it, then verifies the signature. Only a
// verified package is ever returned.
shell::Result<Package> download(const Update& update, const DownloadOptions& options,
                                const EventSink& on_event);

shell::Status install(const Update& update, const Package& package,
                      const InstallOptions& options = {});

shell::Status download_and_install(const Update& update, const DownloadOptions& options,
                                   const EventSink& on_event,
                                   const InstallOptions& install_options = {});

}  // namespace orvu::updates
