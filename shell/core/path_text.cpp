/*
 * Works on path texts by splitting them on "/" and rebuilding strings; join and resolve both
 * finish through normalize, and extname reads the name that basename gives.
 */
#include "path_text.h"

#include <vector>

namespace shell::path_text {
namespace {

// Strips trailing "/" but keeps a lone "/", so the root stays the root: "a//" becomes "a", and "/"
// stays "/".
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The `<=` lets the part after the last separator, possibly empty, be read as well; an empty
  // path gives one empty part.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // "a/../../b" folds to "../b" for a relative path, while "/../x" gives "/x" because a ".." at
    // the root is dropped.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  if (result.empty()) result = ".";
  // A root result "/" already ends with a separator, so it is not doubled.
  if (!path.empty() && path.back() == '/' && result.back() != '/') result += '/';
  return result;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  // Stops as soon as the collected path is absolute: ["/a", "b", "../c"] collects "/a/b/../c",
  // which normalizes to "/a/c".
  for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(resolved); ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : *part + "/" + resolved;
  }
  // With every part empty this is cwd plus "/", and that trailing separator is stripped below.
  if (!is_absolute(resolved)) resolved = std::string(cwd) + "/" + resolved;
  return std::string(without_trailing_separators(normalize(resolved)));
}

std::string dirname(std::string_view path) {
  const std::string_view trimmed = without_trailing_separators(path);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  const std::string_view folder = without_trailing_separators(trimmed.substr(0, slash));
  return folder.empty() ? "/" : std::string(folder);
}

std::string basename(std::string_view path, std::string_view ext) {
  const std::string_view trimmed = without_trailing_separators(path);
  if (trimmed == "/") return "";
  // For a bare name rfind gives npos, and npos + 1 wraps to 0, which takes the whole text.
  std::string name(trimmed.substr(trimmed.rfind('/') + 1));
  if (!ext.empty()) {
    const std::string suffix = ext.front() == '.' ? std::string(ext) : "." + std::string(ext);
    // The name must be longer than the suffix, so ".txt" with ext "txt" stays ".txt".
    if (name.size() > suffix.size() && name.ends_with(suffix))
      name.resize(name.size() - suffix.size());
  }
  return name;
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const size_t dot = name.rfind('.');
  // A dot at position 0 starts a hidden name, not an extension; "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

}  // namespace shell::path_text
