// Times the updater's download, verification and install of a ~100 MB package served over HTTPS
// on loopback, side by side with curl, minisign -V and tar xzf, and measures the updater's peak
// memory above its idle figure. Prints the figures and the goals.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "updates/bundle.h"
#include "updates/minisign.h"
#include "updates/package_archive.h"
#include "updates/privileged_move.h"
#include "updates/updater.h"
#include "updates/version_order.h"

namespace t = orvu::updates::testing;
namespace u = orvu::updates;
namespace fs = std::filesystem;

namespace {

// Wall-clock seconds spent in `work`, measured on the steady clock.
double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Any failed step ends the whole benchmark with status 1 and a message naming the step.
void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_update: %s failed\n", what.c_str());
    std::exit(1);
  }
}

// Runs an external command. The message names the program, and adds the error text when there is
// one.
void run(const std::vector<std::string>& argv) {
  const auto status = u::run_command(argv);
  must(status.ok(), argv[0] + (status.ok() ? "" : ": " + status.error().message));
}

// Returns the number after `field` on the first /proc/self/status line that starts with it, in kB
// as the kernel reports; atol skips the padding. Returns -1 if no line matches.
long proc_status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// 2,000 small text-like files and four large incompressible ones: about 100 MB packed.
void make_payload(const fs::path& bundle) {
  // A fixed seed, so every run packs the same bytes and gets the same package size.
  std::mt19937_64 random(42);
  const char* words[] = {"planner", "task", "break", "focus", "resume", "tray",     "window",
                         "update",  "orvu", "{",     "}",     "\n",     "function", "return",
                         "const",   "=",    ";",     "0x1f",  "away",   "running"};
  for (int i = 0; i < 2000; ++i) {
    // Twenty folders of 100 files each: i / 100 gives group0 to group19.
    const fs::path dir = bundle / "resources" / ("group" + std::to_string(i / 100));
    fs::create_directories(dir);
    std::string text;
    // The target length is 2000 to 10999 bytes. Words are appended until it is reached, so a file
    // can end slightly longer.
    const size_t size = 2000 + random() % 9000;
    while (text.size() < size) {
      text += words[random() % 20];
      text += ' ';
      if (random() % 8 == 0) text += std::to_string(random() % 100000);
    }
    t::write_file(dir / ("file" + std::to_string(i) + ".js"), text);
  }
  fs::create_directories(bundle / "lib");
  for (int i = 0; i < 4; ++i) {
    // Four files of 24 MiB (25,165,824 bytes), filled 8 bytes at a time from the generator so gzip
    // cannot shrink them. Together they come to about 100.7 MB, most of the package.
    std::string data(24 << 20, '\0');
    for (size_t k = 0; k + 8 <= data.size(); k += 8) {
      const uint64_t value = random();
      std::memcpy(data.data() + k, &value, 8);
    }
    t::write_file(bundle / "lib" / ("libpart" + std::to_string(i) + ".so"), data);
  }
  // This script's content is checked after the install to show the new bundle replaced the old
  // one.
  t::write_file(bundle / "orvu", "#!/bin/sh\necho 2.0.0\n");
  fs::permissions(bundle / "orvu", fs::perms(0755));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Picks element size/2 of the sorted copy: the middle for odd counts and the upper of the two
  // middles for even ones. Three rounds pick index 1.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Rounds come from the first argument, at least 1, default 3. A non-number reads as 0 and
  // becomes 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const u::TempDir work = t::fresh_folder("orvu-bench-update-");
  const fs::path root = work.path;
  std::printf("preparing the package in %s ...\n", root.c_str());
  const t::TestCa ca = t::make_test_ca(root);
  const t::KeyPair keys = t::make_key_pair(root, "release");
  make_payload(root / "build" / "Orvu");
  const fs::path package = root / "www" / "orvu-2.0.0.tar.gz";
  fs::create_directories(package.parent_path());
  t::pack(root / "build" / "Orvu", package);
  const std::string signature = t::sign(keys, package);
  const auto package_size = fs::file_size(package);
  std::printf("package: %.1f MB, 2,004 entries\n", static_cast<double>(package_size) / 1e6);

  t::HttpsServer server(root / "www", ca);
  // The update document offers 2.0.0 for the linux-x86_64-app platform, pointing at the package
  // and its signature.
  const nlohmann::json document = {
      {"version", "2.0.0"},
      {"platforms",
       {{"linux-x86_64-app",
         {{"url", server.url("/orvu-2.0.0.tar.gz")}, {"signature", signature}}}}}};
  // The check route is the endpoint template below filled in for version 1.0.0; the package route
  // serves the file itself.
  server.set_routes({{"/check/linux/1.0.0", {{"status", 200}, {"body", document.dump()}}},
                     {"/orvu-2.0.0.tar.gz", {{"status", 200}, {"file", package.string()}}}});

  u::UpdaterContext context;
  context.settings.endpoints = {server.url("/check/{{target}}/{{current_version}}")};
  context.settings.pubkey = keys.pubkey;
  // The current version 1.0.0 is below the offered 2.0.0, so check is expected to find an update
  // in every round.
  context.current_version = u::parse_offered_version("1.0.0").value();
  context.platform = u::current_platform();
  context.trust_anchor_file = ca.ca_file.string();
  const fs::path apps = root / "apps";

  std::vector<double> curl_s, minisign_s, tar_s, tools_s, download_s, verify_step_s, verify_file_s,
      extract_s, install_s, ours_s;
  long peak_above_idle_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    // The tools, one after another: download, verify, extract.
    const fs::path tools = root / "tools";
    fs::remove_all(tools);
    fs::create_directories(tools / "Orvu");
    const fs::path fetched = tools / "package.tar.gz";
    // The .minisig sits next to the download, which is where minisign -V looks for it by default.
    t::write_file(tools / "package.tar.gz.minisig", t::read_file(package.string() + ".minisig"));
    // The three tools run one after another on the same file, and their sum is the figure ours is
    // compared with.
    double c = seconds([&] {
      run({"curl", "-sSf", "--cacert", ca.ca_file.string(), "-o", fetched.string(),
           server.url("/orvu-2.0.0.tar.gz")});
    });
    double m = seconds([&] {
      run({"minisign", "-Vq", "-p", keys.public_key_file.string(), "-m", fetched.string()});
    });
    double x = seconds([&] {
      run({"tar", "xzf", fetched.string(), "-C", (tools / "Orvu").string(),
           "--strip-components=1"});
    });
    curl_s.push_back(c);
    minisign_s.push_back(m);
    tar_s.push_back(x);
    tools_s.push_back(c + m + x);

    // Standalone stages of ours on the same file, for stage-by-stage comparison.
    const auto key = u::decode_public_key(keys.pubkey).value();
    const auto sig = u::decode_signature(signature).value();
    // Our verification over the file already on disk, timed against minisign -V.
    verify_file_s.push_back(
        seconds([&] { must(u::verify_file(key, sig, fetched).ok(), "verify_file"); }));
    const fs::path extracted = tools / "ours";
    fs::create_directories(extracted);
    // Our extraction of the same file into a folder of its own, timed against tar xzf.
    extract_s.push_back(
        seconds([&] { must(u::extract_package(fetched, extracted).ok(), "extract_package"); }));
    // The verification step inside our download: the hash is complete when the last piece has
    // arrived; what remains are the two signature checks.
    {
      // Hashing happens outside the timed part, because in our download it is done as the data
      // arrives; only verify_digest is timed.
      const std::string bytes = t::read_file(fetched);
      u::Hasher hasher;
      u::hasher_start(hasher);
      u::hasher_add(hasher, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      const auto digest = u::hasher_finish(hasher);
      verify_step_s.push_back(
          seconds([&] { must(u::verify_digest(key, sig, digest).ok(), "verify_digest"); }));
    }
    // The tools' folder is gone before our full run starts.
    fs::remove_all(tools);

    // Ours, whole: check, download (hashing as it arrives), verify, install over a bundle.
    fs::remove_all(apps);
    // A fresh 1.0.0 bundle each round, with context.executable pointing into it, gives install
    // something to replace.
    t::make_bundle(apps / "Orvu", "1.0.0");
    context.executable = apps / "Orvu" / "orvu";
    t::write_file("/proc/self/clear_refs", "5");  // restarts the peak-memory count
    // The resident size right after the peak is reset is the baseline; the peak read after the
    // run, minus this, is the update's own memory.
    const long idle_kib = proc_status_kib("VmRSS:");
    double d = 0, i = 0;
    const double whole = seconds([&] {
      // check must both succeed and find an update. `found` stays alive across download and
      // install, which both use it.
      auto found = u::check(context, {});
      must(found.ok() && found.value().has_value(), "check");
      u::Package downloaded;
      d = seconds([&] {
        // The progress callback ignores every event.
        auto result = u::download(*found.value(), {}, [](const u::DownloadEvent&) {});
        must(result.ok(),
             "download" + (result.ok() ? std::string() : ": " + result.error().message));
        downloaded = std::move(result.value());
      });
      // Download and install are each timed on their own inside `whole`, which also covers check.
      i = seconds([&] { must(u::install(*found.value(), downloaded).ok(), "install"); });
    });
    // The largest figure over all rounds, in KiB.
    peak_above_idle_kib = std::max(peak_above_idle_kib, proc_status_kib("VmHWM:") - idle_kib);
    // Anything other than the payload's script means the install did not put 2.0.0 in place.
    must(t::read_file(apps / "Orvu" / "orvu") == "#!/bin/sh\necho 2.0.0\n", "installed bundle");
    download_s.push_back(d);
    install_s.push_back(i);
    ours_s.push_back(whole);
    std::printf(
        "round %d: tools %.3fs (curl %.3f, minisign -V %.3f, tar xzf %.3f) | ours %.3fs "
        "(download+hash %.3f, "
        "install %.3f) | verify file %.3f, extract %.3f\n",
        round + 1, c + m + x, c, m, x, whole, d, i, verify_file_s.back(), extract_s.back());
  }

  // Above 1 when ours is faster: minisign at 0.30 s against ours at 0.18 s gives 1.67x.
  const double verify_ratio = median(minisign_s) / median(verify_file_s);
  const double extract_ratio = median(tar_s) / median(extract_s);
  // The other way round from the two ratios above, ours over the tools, so its goal is an upper
  // bound.
  const double whole_ratio = median(ours_s) / median(tools_s);
  std::printf("\nmedians over %d rounds, package %.1f MB\n", rounds,
              static_cast<double>(package_size) / 1e6);
  std::printf("  download:     curl %.3fs            ours (with BLAKE2b as it arrives) %.3fs\n",
              median(curl_s), median(download_s));
  std::printf(
      "  verification: minisign -V %.3fs     ours on the file %.3fs -> %.2fx faster (goal >= "
      "1.5x)\n",
      median(minisign_s), median(verify_file_s), verify_ratio);
  std::printf("                ours after the download (hash already done) %.6fs\n",
              median(verify_step_s));
  std::printf("  extraction:   tar xzf %.3fs          ours %.3fs -> %.2fx faster (goal >= 1.5x)\n",
              median(tar_s), median(extract_s), extract_ratio);
  std::printf(
      "  whole:        tools %.3fs            ours %.3fs -> %.2fx of the tools (goal <= 0.7x)\n",
      median(tools_s), median(ours_s), whole_ratio);
  // KiB / 1024 gives MiB, compared against 32.
  std::printf("  peak memory of the update above idle: %.1f MiB (goal <= 32 MiB)\n",
              static_cast<double>(peak_above_idle_kib) / 1024.0);
  return 0;
}
