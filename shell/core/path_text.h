// Lexical operations on POSIX path texts, as pages know them from script path modules: nothing
// here touches the file system.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shell::path_text {

bool is_absolute(std::string_view path);
// Collapses repeated and "." separators and folds ".." into the part before it; ".." never climbs
// above the root of an absolute path. Keeps a trailing separator; an empty result is ".".
std::string normalize(std::string_view path);
// The parts put together with "/" and normalized; empty parts are skipped.
std::string join(std::span<const std::string> parts);
// From the right, parts are prepended until the path is absolute, then `cwd` if it still is not;
// normalized and without a trailing separator.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// The folder part: "." for a bare name, "/" for the root and what lies directly in it.
std::string dirname(std::string_view path);
// The last part without trailing separators ("" for the root). `ext` ("txt" or ".txt") is cut off
// when the name ends with it and is longer than it.
std::string basename(std::string_view path, std::string_view ext = {});
// The extension of the last part without its dot, or "" when it has none (also for ".profile").
std::string extname(std::string_view path);

}  // namespace shell::path_text
