/*
 * Implements the updater operations. check asks each configured endpoint in turn for a release
 * document and turns the first readable one into an Update when it offers a newer version, or any
 * different version when downgrades are allowed. download streams that update's package into a
 * file inside a fresh temporary folder, hashing as it goes when the signature is prehashed, and
 * then verifies the signature. install hands the verified file to install_bundle. An Update
 * carries the check's request options and public key, so download needs nothing else; a Package
 * owns its folder, so dropping it deletes the file.
 */
#include "updates/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updates/bundle.h"
#include "updates/minisign.h"
#include "updates/os_error.h"
#include "updates/version_order.h"

namespace orvu::updates {
namespace {

// A release document is small; anything larger is not one.
constexpr size_t kMaxDocumentSize = 16 << 20;

// Closes the descriptor on every return path unless fd was first set to -1, as download does
// before its own checked close.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Loops because write may accept fewer bytes than asked; an interrupted call is retried, and any
// other error ends the write.
shell::Status write_all(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return shell::make_error(std::string("failed to write the package: ") + os_error_text(errno));
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

shell::Result<UpdaterContext> make_updater_context(const config::Config& config,
                                                   const std::filesystem::path& executable) {
  const auto updater = config.service_settings.find("updater");
  if (updater == config.service_settings.end()) return shell::make_error("missing field `updater`");
  auto settings = read_updater_settings(*updater);
  if (!settings) return settings.error();
  UpdaterContext context;
  context.settings = std::move(settings.value());
  context.current_version = config.package.version;
  context.platform = current_platform();
  context.executable = executable;
  return context;
}

shell::Result<std::optional<Update>> check(const UpdaterContext& context,
                                           const CheckOptions& options) {
  // These checks run before any network request: an empty endpoint list, an executable whose
  // bundle path cannot be found, or invalid headers fail at once.
  if (context.settings.endpoints.empty()) return shell::make_error(kNoEndpoints);
  auto bundle = bundle_path(context.executable);
  if (!bundle) return bundle.error();
  if (auto status = validate_headers(options.headers); !status) return status.error();

  RequestOptions request;
  request.headers = with_accept(options.headers, "application/json");
  request.timeout_ms = options.timeout_ms;
  request.proxy = options.proxy;
  request.trust_anchor_file = context.trust_anchor_file;

  // Substituted into each endpoint's placeholders; a target given by the caller replaces the
  // platform's own.
  const PlaceholderValues values{version_text(context.current_version),
                                 options.target.value_or(context.platform.target),
                                 context.platform.arch, context.platform.bundle_type};
  std::optional<shell::Error> remembered;
  std::optional<ReleaseDocument> document;
  // A transport failure or an unreadable document is remembered and the next endpoint is tried;
  // 204 means no update at once; another non-2xx status is skipped. Example: A fails to connect
  // and B returns a valid document, so the remembered error is cleared and B's document is used.
  // If A fails and B answers 500, A's error is returned; if every endpoint answers 404, the result
  // is kNoReleaseDocument.
  for (const std::string& endpoint : context.settings.endpoints) {
    const std::string url = fill_placeholders(endpoint, values);
    // A URL that is invalid after filling ends the whole check rather than moving on to the next
    // endpoint.
    if (auto address = config::parse_web_address(url); !address) return address.error();
    auto response = http_get(url, request, kMaxDocumentSize);
    if (!response) {
      remembered = response.error();
      continue;
    }
    const long status = response.value().status;
    if (status == 204) return std::optional<Update>();
    if (status < 200 || status > 299) continue;
    // With exceptions off, a parse failure yields a discarded value instead of throwing, and it
    // stops the check without trying later endpoints.
    const nlohmann::json body = nlohmann::json::parse(response.value().body, nullptr, false);
    if (body.is_discarded()) {
      return shell::make_error("error decoding response body: the body is not valid JSON");
    }
    auto read = read_release_document(body);
    if (!read) {
      remembered = read.error();
      continue;
    }
    remembered.reset();
    document = std::move(read.value());
    break;
  }
  if (remembered) return *remembered;
  if (!document) return shell::make_error(kNoReleaseDocument);

  // With allow_downgrades, any version other than the current one counts; otherwise only a higher
  // one does.
  const bool newer =
      offers_update(document->version, context.current_version, options.allow_downgrades);
  // The platform entry must exist whatever the version says.
  auto source = find_download_source(*document, context.platform,
                                     options.target ? &*options.target : nullptr);
  if (!source) return source.error();
  if (!newer) return std::optional<Update>();

  Update update;
  update.current_version = context.current_version;
  update.version = document->version;
  if (document->pub_date) {
    auto date = format_rfc3339(*document->pub_date);
    if (!date) return shell::make_error("Failed to format date");
    update.date = date.value();
  }
  update.body = document->notes;
  update.source = source.value();
  update.request = request;
  update.request.headers = options.headers;  // "Accept" is chosen again for the download
  update.raw_json = document->raw;
  update.bundle = bundle.value();
  update.pubkey = context.settings.pubkey;
  return std::optional<Update>(std::move(update));
}

// A missing date or body becomes JSON null, so the page always sees all six keys.
nlohmann::json check_result_json(const Update& update, uint64_t rid) {
  return {{"rid", rid},
          {"currentVersion", version_text(update.current_version)},
          {"version", version_text(update.version)},
          {"date", update.date ? nlohmann::json(*update.date) : nlohmann::json(nullptr)},
          {"body", update.body ? nlohmann::json(*update.body) : nlohmann::json(nullptr)},
          {"rawJson", update.raw_json}};
}

nlohmann::json event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::started:
      return {{"event", "Started"},
              {"data",
               {{"contentLength", event.content_length ? nlohmann::json(*event.content_length)
                                                       : nlohmann::json(nullptr)}}}};
    case DownloadEvent::Kind::progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::finished:
      break;
  }
  // The finished kind, and any value the switch does not list, ends here.
  return {{"event", "Finished"}};
}

shell::Result<Package> download(const Update& update, const DownloadOptions& options,
                                const EventSink& on_event) {
  // Headers given for the download replace the check's list whole rather than merging; the timeout
  // is replaced only when set. Accept is forced to octet-stream after validation.
  RequestOptions request = update.request;
  if (options.headers) request.headers = *options.headers;
  if (options.timeout_ms) request.timeout_ms = options.timeout_ms;
  if (auto status = validate_headers(request.headers); !status) return status.error();
  request.headers = with_accept(request.headers, "application/octet-stream");

  // A key or signature that cannot even be read fails before any byte is fetched.
  auto key = decode_public_key(update.pubkey);
  if (!key) return key.error();
  auto signature = decode_signature(update.source.signature);
  if (!signature) return signature.error();

  // The folder's TempDir moves into package, so every error return after this removes the folder
  // and any partial file.
  auto folder = make_temp_dir(system_temp_folder(), "orvu-package-");
  if (!folder) return folder.error();
  Package package;
  package.folder = std::move(folder.value());
  package.file = package.folder.path / "package.tar.gz";
  // O_EXCL fails if the file already exists, 0600 limits it to its owner, and O_CLOEXEC keeps it
  // out of child processes.
  Fd out(open(package.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return shell::make_error(std::string("failed to create the package file: ") +
                             os_error_text(errno));

  Hasher hasher;
  hasher_start(hasher);
  std::optional<uint64_t> content_length;
  bool started = false;
  const auto emit = [&](const DownloadEvent& event) {
    if (on_event) on_event(event);
  };
  const auto on_head = [&](const StreamHead& head) -> shell::Status {
    if (head.status < 200 || head.status > 299) {
      return shell::make_error("Download request failed with status: " + status_text(head.status));
    }
    content_length = head.content_length;
    return {};
  };
  // Started is sent on the first piece, so the order is Started, one Progress per piece, then
  // Finished; an empty body sends only Finished. Hashing happens here only for a prehashed
  // signature; otherwise the file is read again at verification.
  const auto on_piece = [&](std::span<const uint8_t> piece) -> shell::Status {
    if (!started) {
      started = true;
      emit({DownloadEvent::Kind::started, content_length, 0});
    }
    emit({DownloadEvent::Kind::progress, std::nullopt, piece.size()});
    if (signature.value().prehashed) hasher_add(hasher, piece);
    package.size += piece.size();
    return write_all(out.fd, piece);
  };
  if (auto status = http_get_stream(update.source.url, request, on_head, on_piece); !status)
    return status.error();
  emit({DownloadEvent::Kind::finished, std::nullopt, 0});
  // An explicit, checked close reports write errors that only surface on close; exchanging in -1
  // keeps Fd from closing it a second time.
  if (close(std::exchange(out.fd, -1)) != 0) {
    return shell::make_error(std::string("failed to write the package: ") + os_error_text(errno));
  }

  // A prehashed signature is checked against the digest built while streaming, any other against
  // the whole file on disk.
  const shell::Status verified =
      signature.value().prehashed
          ? verify_digest(key.value(), signature.value(), hasher_finish(hasher))
          : verify_file(key.value(), signature.value(), package.file);
  if (!verified) return verified.error();  // the folder and its file go with `package`
  return package;
}

shell::Status install(const Update& update, const Package& package, const InstallOptions& options) {
  return install_bundle(package.file, update.bundle, options);
}

// The package is local, so its folder and file are removed when this returns, after install has
// finished with them.
shell::Status download_and_install(const Update& update, const DownloadOptions& options,
                                   const EventSink& on_event,
                                   const InstallOptions& install_options) {
  auto package = download(update, options, on_event);
  if (!package) return package.error();
  return install(update, package.value(), install_options);
}

}  // namespace orvu::updates
