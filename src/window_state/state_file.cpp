/*
 * Decodes and encodes the window-state JSON. Decoding streams the text through RecordsReader, a
 * SAX handler that tracks the open containers and writes each known key's value straight into a
 * WindowRecord; it refuses the whole input at the first structural or type mismatch. Its records
 * member is handed out only after the parse succeeds. Encoding builds the text by hand in a fixed
 * layout and uses the JSON library only to escape labels.
 */
#include "window_state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvu::window_state {
namespace {

using Json = nlohmann::json;

// Real files are a few hundred bytes per window; anything far larger is not ours.
constexpr size_t kMaxFileSize = 4 * 1024 * 1024;
// Records sit at depth 2; deeper values only occur inside keys we ignore.
constexpr size_t kMaxDepth = 64;

// Each value is both a bit position in seen_ and an index into kFieldNames. Numeric fields come
// before kMaximized and booleans from it on, an order that boolean() and integer() rely on.
enum Field : size_t {
  kWidth,
  kHeight,
  kX,
  kY,
  kPrevX,
  kPrevY,
  kMaximized,
  kVisible,
  kDecorated,
  kFullscreen,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// An unknown key yields nullopt, so its value is ignored.
std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == key) return i;
  }
  return std::nullopt;
}

// Builds the records straight from the parser's events, so that duplicate keys (which a DOM
// silently merges) are seen, and garbage is refused without building a document of it.
class RecordsReader : public nlohmann::json_sax<Json> {
 public:
  RecordCache records;

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    if (!in_field()) return scalar();
    // A boolean in a numeric field such as width refuses the file. Example: "visible" has index 7,
    // so it lands in target[7 - 6], which is &record_.visible.
    if (*field_ < kMaximized) return false;
    bool* target[] = {&record_.maximized, &record_.visible, &record_.decorated,
                      &record_.fullscreen};
    *target[*field_ - kMaximized] = value;
    return assigned();
  }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // Values above INT64_MAX fit no field, so they refuse the file inside a field and are ignored
    // elsewhere.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return in_field() ? false : scalar();
    }
    return integer(static_cast<int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    if (!open_value(true)) return false;
    kinds_.push_back(true);
    keys_.emplace_back();
    // Depth 2 is a record, so each record starts from a default WindowRecord and no seen fields.
    if (kinds_.size() == 2) {
      record_ = {};
      seen_ = 0;
    }
    // The container is pushed before the depth check, so a 65th level of nesting fails the parse.
    return kinds_.size() <= kMaxDepth;
  }
  bool key(string_t& key) override {
    // keys_ holds one set per open object, so a key may repeat across objects but not within one,
    // at any depth; a repeated label is refused here before it reaches emplace.
    if (!keys_.back().insert(key).second) return false;  // a key twice
    // At depth 1 the key is the label of the record that follows; at depth 2 it selects a field,
    // or nothing for an unknown key.
    if (kinds_.size() == 1) label_ = key;
    if (kinds_.size() == 2) field_ = field_index(key);
    return true;
  }
  bool end_object() override {
    kinds_.pop_back();
    keys_.pop_back();
    if (kinds_.size() == 1) {
      // A closing record needs all ten bits, that is seen_ == 1023; a missing field refuses the
      // file.
      if (seen_ != (1u << kFieldCount) - 1) return false;  // a record lacks a key
      records.emplace(label_, record_);
    }
    field_.reset();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!open_value(false)) return false;
    kinds_.push_back(false);
    return kinds_.size() <= kMaxDepth;
  }
  bool end_array() override {
    kinds_.pop_back();
    field_.reset();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool in_field() const { return kinds_.size() == 2 && field_.has_value(); }

  // The top value and the records must be objects; deeper containers only sit in ignored keys.
  bool open_value(bool object) const {
    // Depth 0 is the top value and depth 1 a record, so both must be objects; deeper, a container
    // is allowed only under an unknown key.
    if (kinds_.size() < 2) return object;
    return !in_field();
  }

  // Scalars are fine only where we ignore them: not at the top, not as a record, not in a field.
  bool scalar() const { return kinds_.size() >= 2 && !in_field(); }

  bool integer(int64_t value) {
    if (!in_field()) return scalar();
    const size_t field = *field_;
    if (field == kWidth || field == kHeight) {
      // Example: 4294967295 is kept, while 4294967296 or -1 refuses the file.
      if (value < 0 || value > std::numeric_limits<uint32_t>::max()) return false;
      (field == kWidth ? record_.width : record_.height) = static_cast<uint32_t>(value);
      return assigned();
    }
    // A number in a boolean field refuses the file. x, y, prev_x and prev_y have indices 2 to 5,
    // so field - kX selects targets 0 to 3; a value outside int32 refuses the file.
    if (field >= kMaximized) return false;
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    int32_t* target[] = {&record_.x, &record_.y, &record_.prev_x, &record_.prev_y};
    *target[field - kX] = static_cast<int32_t>(value);
    return assigned();
  }

  // Marks the field as filled and deselects it, so only the value right after the key is taken.
  bool assigned() {
    seen_ |= 1u << *field_;
    field_.reset();
    return true;
  }

  std::vector<bool> kinds_;                               // open containers, true for objects
  std::vector<std::set<std::string, std::less<>>> keys_;  // keys seen in each open object
  std::string label_;
  WindowRecord record_;
  uint32_t seen_ = 0;
  std::optional<size_t> field_;
};

void append_label(std::string& out, const std::string& label) {
  // The strict error handler makes dump throw Json::exception on a label that is not valid UTF-8;
  // encode_state_file turns that into an error.
  out += Json(label).dump(-1, ' ', false, Json::error_handler_t::strict);
}

void append_field(std::string& out, std::string_view key, const std::string& value, bool last) {
  out += "    \"";
  out += key;
  out += "\": ";
  out += value;
  out += last ? "\n" : ",\n";
}

std::string text_of(bool value) { return value ? "true" : "false"; }

}  // namespace

shell::Result<RecordCache> decode_state_file(std::string_view text) {
  // The parser takes a NUL byte for the end of its input, which would accept whatever follows.
  if (text.find('\0') != std::string_view::npos) {
    return shell::make_error("malformed window-state file: NUL byte");
  }
  RecordsReader reader;
  bool ok = false;
  try {
    // Strict parsing fails on any text after the value, and comments are not accepted; a callback
    // returning false ends the parse with ok false.
    ok = Json::sax_parse(text, &reader, Json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return shell::make_error(std::string("malformed window-state file: ") + e.what());
  }
  if (!ok) return shell::make_error("malformed window-state file");
  return std::move(reader.records);
}

shell::Result<std::string> encode_state_file(const RecordCache& records) {
  // An empty cache is written as "{}" with no line breaks.
  if (records.empty()) return std::string("{}");
  std::string out = "{\n";
  try {
    bool first = true;
    // std::map iterates labels in sorted order, so equal caches always encode to the same bytes.
    for (const auto& [label, record] : records) {
      if (!first) out += ",\n";
      first = false;
      out += "  ";
      append_label(out, label);
      out += ": {\n";
      append_field(out, "width", std::to_string(record.width), false);
      append_field(out, "height", std::to_string(record.height), false);
      append_field(out, "x", std::to_string(record.x), false);
      append_field(out, "y", std::to_string(record.y), false);
      append_field(out, "prev_x", std::to_string(record.prev_x), false);
      append_field(out, "prev_y", std::to_string(record.prev_y), false);
      append_field(out, "maximized", text_of(record.maximized), false);
      append_field(out, "visible", text_of(record.visible), false);
      append_field(out, "decorated", text_of(record.decorated), false);
      append_field(out, "fullscreen", text_of(record.fullscreen), true);
      out += "  }";
    }
  } catch (const Json::exception& e) {
    return shell::make_error(std::string("couldn't encode the window state: ") + e.what());
  }
  out += "\n}";
  return out;
}

shell::Result<RecordCache> load_state_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return shell::make_error("couldn't open " + path.string() + ": " +
                             std::system_category().message(errno));
  }
  std::string text;
  // Reads in 16 KiB chunks and checks the size after each append: a file of exactly 4 MiB passes,
  // and reading stops at the first chunk that goes beyond it. The descriptor is closed on every
  // path.
  std::array<char, 16384> buffer{};
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // EINTR is retried; a read error and end of file both end the loop, and only the error marks
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
    if (text.size() > kMaxFileSize) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) return shell::make_error("couldn't read " + path.string());
  return decode_state_file(text);
}

}  // namespace orvu::window_state
