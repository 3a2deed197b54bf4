// The updater commands' arguments read from a call's body in one place: typed values, or the text
// the page's call is rejected with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.h"
#include "updates/updater.h"

namespace orvu::updates {

// Every reader takes the parsed body (null for a bytes body) and whether the body was bytes.
shell::Result<CheckOptions> read_check_arguments(const nlohmann::json& body, bool bytes);

struct DownloadArguments {
  uint64_t rid = 0;
  std::string on_event;  // the channel's reference, as the page sent it
  DownloadOptions options;
};
// "download" and "download_and_install" take the same arguments.
shell::Result<DownloadArguments> read_download_arguments(const nlohmann::json& body, bool bytes,
                                                         std::string_view command);

struct InstallArguments {
  uint64_t update_rid = 0;
  uint64_t bytes_rid = 0;
};
shell::Result<InstallArguments> read_install_arguments(const nlohmann::json& body, bool bytes);

// "headers": a list of [name, value] pairs of strings.
shell::Result<Headers> read_headers(const nlohmann::json& value, std::string_view command);

}  // namespace orvu::updates
