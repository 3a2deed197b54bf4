// The update server's release document: its fields, their errors, the publication time in
// RFC 3339 form and the lookup of this program's download address and signature.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "shell/result.h"
#include "updates/platform.h"

namespace orvu::updates {

struct Timestamp {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanosecond = 0;
  int offset_minutes = 0;
};

shell::Result<Timestamp> parse_rfc3339(const std::string& text);
shell::Result<std::string> format_rfc3339(const Timestamp& time);

struct DownloadSource {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct ReleaseDocument {
  config::SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<Timestamp> pub_date;
  std::optional<std::map<std::string, DownloadSource>> platforms;
  std::optional<DownloadSource> source;  // top-level "url" and "signature", without "platforms"
  nlohmann::json raw;
};

// A JSON value that is not a valid document fails with the text the check remembers.
shell::Result<ReleaseDocument> read_release_document(const nlohmann::json& value);

// This program's download address and signature: from "platforms" under the platform keys, or
// the top-level pair when the document has no "platforms".
shell::Result<DownloadSource> find_download_source(const ReleaseDocument& document,
                                                   const Platform& platform,
                                                   const std::string* page_target);

}  // namespace orvu::updates
