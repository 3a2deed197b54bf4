/*
 * Reads an update server's JSON release document into a ReleaseDocument, checking each field's
 * type and failing on the first problem with a text such as "invalid type: null, expected a
 * string". The version is required, notes and pub_date are optional, and the download address with
 * its signature comes either from a "platforms" map or from top-level "url" and "signature".
 * find_download_source later picks one entry using the keys from platform_keys. The RFC 3339
 * reader and writer handle pub_date.
 */
#include "updates/release_document.h"

#include <cstdio>

#include "updates/version_order.h"

namespace orvu::updates {
namespace {

// Describes a value for error texts: booleans and numbers show their JSON text, and strings appear
// quoted. Every kind not listed, numbers among them, falls to the default.
std::string type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "number `" + value.dump() + "`";
  }
}

shell::Error invalid_type(const nlohmann::json& value, const char* expected) {
  return shell::make_error("invalid type: " + type_name(value) + ", expected " + expected);
}

// An optional text field: absent and null both mean "not given".
shell::Result<std::optional<std::string>> optional_string(const nlohmann::json& object,
                                                          const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_type(*it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

// The address is only validated; the original text is returned unchanged.
shell::Result<std::string> web_address(const std::string& text) {
  auto address = config::parse_web_address(text);
  if (!address) return shell::make_error(address.error().message);
  return text;
}

shell::Result<DownloadSource> read_platform_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return invalid_type(entry, "a platform entry object");
  DownloadSource source;
  // Both keys are checked before either is read, so the const operator[] lookups below always find
  // them; a null value fails here as a wrong type.
  for (const char* key : {"url", "signature"}) {
    const auto it = entry.find(key);
    if (it == entry.end()) return shell::make_error(std::string("missing field `") + key + "`");
    if (!it->is_string()) return invalid_type(*it, "a string");
  }
  auto url = web_address(entry["url"].get<std::string>());
  if (!url) return url.error();
  source.url = url.value();
  source.signature = entry["signature"].get<std::string>();
  return source;
}

// Reads exactly count digits starting at at and advances at only on success; on failure out may
// hold a partial value.
bool read_digits(const std::string& text, size_t& at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Consumes one character when it is any of choices.
bool expect(const std::string& text, size_t& at, const char* choices) {
  if (at >= text.size()) return false;
  for (const char* c = choices; *c != '\0'; ++c) {
    if (text[at] == *c) {
      ++at;
      return true;
    }
  }
  return false;
}

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 and 2024 are leap years, 1900 is not. month must already be 1 to 12.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

shell::Error component(const char* name, bool out_of_range) {
  return shell::make_error(std::string("the '") + name + "' component " +
                           (out_of_range ? "was out of range" : "could not be parsed"));
}

}  // namespace

// Accepts YYYY-MM-DDTHH:MM:SS with an optional fraction and a required Z or ±HH:MM offset, with
// fixed field widths and no trailing text.
shell::Result<Timestamp> parse_rfc3339(const std::string& text) {
  Timestamp t;
  size_t at = 0;
  if (!read_digits(text, at, 4, t.year)) return component("year", false);
  if (!expect(text, at, "-") || !read_digits(text, at, 2, t.month))
    return component("month", false);
  if (t.month < 1 || t.month > 12) return component("month", true);
  if (!expect(text, at, "-") || !read_digits(text, at, 2, t.day)) return component("day", false);
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return component("day", true);
  if (!expect(text, at, "Tt")) return shell::make_error("a character literal was not valid");
  if (!read_digits(text, at, 2, t.hour)) return component("hour", false);
  if (t.hour > 23) return component("hour", true);
  if (!expect(text, at, ":") || !read_digits(text, at, 2, t.minute))
    return component("minute", false);
  if (t.minute > 59) return component("minute", true);
  if (!expect(text, at, ":") || !read_digits(text, at, 2, t.second))
    return component("second", false);
  // A value of 60 is let through here for a leap second and checked once the offset is known.
  if (t.second > 60) return component("second", true);
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t digits = 0;
    uint64_t nanos = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Any number of fraction digits is read, but only the first nine count: ".5" becomes
      // 500000000 and ".1234567891" becomes 123456789.
      if (digits < 9) nanos = nanos * 10 + static_cast<uint64_t>(text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return component("subsecond", false);
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    t.nanosecond = static_cast<uint32_t>(nanos);
  }
  if (expect(text, at, "Zz")) {
    t.offset_minutes = 0;
  } else {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
      return component("offset hour", false);
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0;
    int minutes = 0;
    if (!read_digits(text, at, 2, hours)) return component("offset hour", false);
    if (hours > 23) return component("offset hour", true);
    if (!expect(text, at, ":") || !read_digits(text, at, 2, minutes))
      return component("offset minute", false);
    if (minutes > 59) return component("offset minute", true);
    t.offset_minutes = sign * (hours * 60 + minutes);
  }
  if (at != text.size())
    return shell::make_error("unexpected trailing characters; the end of input was expected");
  // A leap second is only valid as the last second of a minute ending at midnight UTC.
  if (t.second == 60) {
    // The double modulo keeps negative results in 0 to 1439: "15:59:60-08:00" gives 959 + 480 =
    // 1439 and passes, while "00:30:60+01:00" gives 1410 and fails.
    const int utc_minutes = ((t.hour * 60 + t.minute - t.offset_minutes) % 1440 + 1440) % 1440;
    if (utc_minutes != 1439) return component("second", true);
  }
  return t;
}

shell::Result<std::string> format_rfc3339(const Timestamp& t) {
  // The year must fit in four digits and the offset must stay within a day; the other fields are
  // written as they are.
  if (t.year < 0 || t.year > 9999 || t.offset_minutes <= -24 * 60 || t.offset_minutes >= 24 * 60) {
    return shell::make_error("Failed to format date");
  }
  char buffer[64];
  (void)std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
  std::string text = buffer;
  if (t.nanosecond != 0) {
    (void)std::snprintf(buffer, sizeof buffer, ".%09u", t.nanosecond);
    // The fraction is printed as nine digits and its trailing zeros are trimmed, so 500000000
    // becomes ".5".
    std::string fraction = buffer;
    while (fraction.back() == '0') fraction.pop_back();
    text += fraction;
  }
  // A zero offset is always written as "Z", so a time read with "+00:00" is written back with "Z".
  if (t.offset_minutes == 0) {
    text += "Z";
  } else {
    const int minutes = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    (void)std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", t.offset_minutes < 0 ? '-' : '+',
                        minutes / 60, minutes % 60);
    text += buffer;
  }
  return text;
}

shell::Result<ReleaseDocument> read_release_document(const nlohmann::json& value) {
  if (!value.is_object()) return invalid_type(value, "a release document object");
  ReleaseDocument document;
  // The whole JSON value is kept alongside the parsed fields.
  document.raw = value;

  // "version" is preferred; "name" is read only when "version" is absent.
  auto version_field = value.find("version");
  if (version_field == value.end()) version_field = value.find("name");
  if (version_field == value.end()) return shell::make_error("missing field `version`");
  if (!version_field->is_string()) return invalid_type(*version_field, "a string");
  auto version = parse_offered_version(version_field->get<std::string>());
  if (!version) return version.error();
  document.version = version.value();

  auto notes = optional_string(value, "notes");
  if (!notes) return notes.error();
  document.notes = notes.value();

  auto pub_date = optional_string(value, "pub_date");
  if (!pub_date) return pub_date.error();
  if (pub_date.value()) {
    auto time = parse_rfc3339(*pub_date.value());
    if (!time) return shell::make_error("invalid value for `pub_date`: " + time.error().message);
    document.pub_date = time.value();
  }

  const auto platforms = value.find("platforms");
  // With a "platforms" map, every entry must be valid; the top-level "url" and "signature" are
  // then not read, which leaves source empty.
  if (platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid_type(*platforms, "a map");
    std::map<std::string, DownloadSource> entries;
    for (const auto& [key, entry] : platforms->items()) {
      auto source = read_platform_entry(entry);
      if (!source) return source.error();
      entries.emplace(key, source.value());
    }
    document.platforms = std::move(entries);
    return document;
  }

  DownloadSource source;
  for (const char* key : {"url", "signature"}) {
    const auto it = value.find(key);
    // Here a null field counts as missing, unlike inside a platform entry.
    if (it == value.end() || it->is_null()) {
      return shell::make_error(std::string("the `") + key +
                               "` field was not set on the updater response");
    }
    if (!it->is_string()) return invalid_type(*it, "a string");
  }
  auto url = web_address(value["url"].get<std::string>());
  if (!url) return url.error();
  source.url = url.value();
  source.signature = value["signature"].get<std::string>();
  document.source = source;
  return document;
}

shell::Result<DownloadSource> find_download_source(const ReleaseDocument& document,
                                                   const Platform& platform,
                                                   const std::string* page_target) {
  if (!document.platforms) {
    // Without "platforms" the document has its top-level pair; reading it made sure of that.
    return *document.source;
  }
  // Keys are tried in order, the most specific first.
  const std::vector<std::string> keys = platform_keys(platform, page_target);
  for (const std::string& key : keys) {
    if (const auto it = document.platforms->find(key); it != document.platforms->end())
      return it->second;
  }
  if (page_target != nullptr) {
    return shell::make_error("the platform `" + *page_target +
                             "` was not found in the response `platforms` object");
  }
  // The error lists every key tried, for example ["linux-x86_64-app", "linux-x86_64"].
  std::string list = "[";
  for (size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return shell::make_error("None of the fallback platforms `" + list +
                           "` were found in the response `platforms` object");
}

}  // namespace orvu::updates
