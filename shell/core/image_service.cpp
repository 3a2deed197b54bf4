/*
 * Serves the "image" commands that pages send and stores each image it makes in the calling page's
 * resource table. handle_command looks the command up in a table that pairs each handler with a
 * limit on its JSON body, refuses a body over that limit before parsing it, then runs the handler
 * with a Call bundle. An image can come from an RGBA number array, from PNG bytes decoded by
 * libpng from memory through the PngRead callbacks, or from a PNG file that read_png_file reads
 * and then passes to decode_png. check_image_size bounds every image, and the new resource id is
 * answered as text; "rgba" and "size" read a stored image back.
 */
#include "image_service.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "shell/call_json.h"
#include "shell/page_resources.h"

namespace shell {
namespace {

// What the bytes are when they are an image of another kind, for a clearer refusal.
std::string_view other_format(std::span<const uint8_t> bytes) {
  // The length is checked before memcmp, so input shorter than a magic value is never read past
  // its end.
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return "JPEG";
  if (starts("GIF87a") || starts("GIF89a")) return "GIF";
  // WebP is recognised by "RIFF" at offset 0 and "WEBP" at offset 8.
  if (starts("RIFF") && starts("WEBP", 8)) return "WebP";
  // An empty view means no other known format, and decode_png then gives its generic "not a PNG"
  // refusal.
  return {};
}

// libpng reports errors by longjmp: the functions that call into it keep only plain locals, and
// the message lands here.
struct PngRead {
  // The whole encoded image; `at` is how many of its bytes libpng has taken so far.
  std::span<const uint8_t> bytes;
  size_t at = 0;
  // Holds the last libpng error message, truncated to fit, for the error that decode_png builds
  // after a failed step.
  char error[256] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;

  // PngRead lives in decode_png's frame rather than in the functions that longjmp, so this cleanup
  // runs on every return. `info` is passed only if it was created.
  ~PngRead() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Error callback. It copies the message into the PngRead registered as the error pointer, then
// jumps back to the setjmp in png_read_header or png_read_rows, which then return false.
void png_failed(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->error, sizeof read->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a decode.
void png_warned(png_structp, png_const_charp) {}

// Read callback. It hands libpng exactly `wanted` bytes from the span, or raises a libpng error
// when fewer remain. For example, with 100 bytes, `at` at 96 and 8 wanted, 4 < 8 fails. The
// subtraction cannot wrap because `at` only grows by amounts that were checked.
void png_source(png_structp png, png_bytep out, png_size_t wanted) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (read->bytes.size() - read->at < wanted) png_error(png, "the data ends early");
  std::memcpy(out, read->bytes.data() + read->at, wanted);
  read->at += wanted;
}

// Reads the header and sets up 8-bit RGBA rows. Scaled, not gamma-converted: 16-bit samples keep
// their meaning whatever a decoder would assume about linear light.
bool png_read_header(PngRead& read) {
  // A nonzero return means png_failed jumped here; the caller reads the message from read.error.
  if (setjmp(png_jmpbuf(read.png))) return false;
  png_set_read_fn(read.png, &read, png_source);
  png_read_info(read.png, read.info);
  // Together these steps turn palette, grey, low-bit and tRNS images into 8-bit RGBA. Missing
  // alpha is filled with 0xFF after each pixel, and png_read_image de-interlaces the rows.
  png_set_expand(read.png);
  png_set_scale_16(read.png);
  png_set_gray_to_rgb(read.png);
  png_set_filler(read.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(read.png);
  // This must follow the transform requests, so that png_get_rowbytes reports the converted row
  // size that decode_png compares with width * 4.
  png_read_update_info(read.png, read.info);
  return true;
}

bool png_read_rows(PngRead& read, png_bytepp rows) {
  // png_read_end also reads the chunks after the image data, so data that is cut short there fails
  // the decode too.
  if (setjmp(png_jmpbuf(read.png))) return false;
  png_read_image(read.png, rows);
  png_read_end(read.png, nullptr);
  return true;
}

// A close() that runs however the read ends.
struct FileCloser {
  // The pointer only carries the descriptor's address; closing the descriptor is all this deleter
  // does.
  void operator()(const int* fd) const { close(*fd); }
};

// The array's numbers as bytes; `key` and `command` name them in errors.
Result<std::vector<uint8_t>> byte_array(const nlohmann::json& array, std::string_view command,
                                        std::string_view key) {
  // Each element must be an unsigned integer up to 255. An integer that is negative or above 255,
  // such as -1 or 300, is an "invalid value"; anything else, such as 2.5 or "a", is an "invalid
  // type".
  std::vector<uint8_t> bytes;
  bytes.reserve(array.size());
  for (const auto& value : array) {
    // The parser keeps non-negative integers unsigned: a signed one is negative.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > 255) {
      const char* problem = value.is_number_integer() ? "invalid value: " : "invalid type: ";
      return make_error(
          invalid_args(command, key, problem + describe_json_value(value) + ", expected u8"));
    }
    bytes.push_back(static_cast<uint8_t>(value.get<uint64_t>()));
  }
  return bytes;
}

// The reserve allows up to three digits and a comma per byte, plus the brackets; for example {0,
// 255} becomes "[0,255]".
std::string rgba_json(const std::vector<uint8_t>& rgba) {
  std::string text;
  text.reserve(rgba.size() * 4 + 2);
  text += '[';
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(rgba[i]);
  }
  text += ']';
  return text;
}

// The most JSON text a call may carry for `bytes` bytes of image data, whitespace included:
// bodies beyond it are refused before they are parsed.
constexpr size_t json_text_limit(uint64_t bytes) { return static_cast<size_t>(bytes) * 8 + 4096; }

// The context each command handler receives. `bytes` is true when the call body arrived as raw
// bytes and is passed on to required_arg.
struct Call {
  App& app;
  Invocation& invocation;
  std::string_view command;
  const nlohmann::json& body;
  bool bytes;
};

// The image is stored under the calling page. Its id goes back as decimal text, which is also the
// JSON number the page reads.
Result<std::string> add_image(const Call& call, Icon icon) {
  auto rid = call.app.resources().add(call.invocation.page_id(),
                                      std::make_shared<ImageResource>(std::move(icon)));
  if (!rid) return rid.error();
  return std::to_string(rid.value());
}

// Resolves the "rid" argument as an ImageResource in the calling page's table.
Result<std::shared_ptr<ImageResource>> image_arg(const Call& call) {
  auto rid = required_arg(call.body, call.bytes, call.command, "rid", ArgKind::Unsigned);
  if (!rid) return rid.error();
  return call.app.resources().get<ImageResource>(call.invocation.page_id(),
                                                 rid.value().get<ResourceId>());
}

// The size is checked before the length comparison, and both come before any element is converted.
// For example, 2 x 3 needs 24 numbers, so 23 numbers are refused with "the rgba data has 23 bytes,
// 2 x 3 RGBA pixels need 24".
Result<std::string> new_image(const Call& call) {
  auto rgba = required_arg(call.body, call.bytes, call.command, "rgba", ArgKind::Array);
  if (!rgba) return rgba.error();
  auto width = required_arg(call.body, call.bytes, call.command, "width", ArgKind::Unsigned);
  if (!width) return width.error();
  auto height = required_arg(call.body, call.bytes, call.command, "height", ArgKind::Unsigned);
  if (!height) return height.error();
  const uint64_t w = width.value().get<uint64_t>();
  const uint64_t h = height.value().get<uint64_t>();
  if (Status size = check_image_size(w, h); !size) return size.error();
  // This cannot overflow: check_image_size has already capped w * h at kMaxImagePixels.
  const uint64_t expected = w * h * 4;
  if (rgba.value().size() != expected) {
    return make_error("the rgba data has " + std::to_string(rgba.value().size()) + " bytes, " +
                      std::to_string(w) + " x " + std::to_string(h) + " RGBA pixels need " +
                      std::to_string(expected));
  }
  auto pixels = byte_array(rgba.value(), call.command, "rgba");
  if (!pixels) return pixels.error();
  // The casts keep the values, because each side is at most kMaxImageSide.
  return add_image(
      call, Icon{static_cast<uint32_t>(w), static_cast<uint32_t>(h), std::move(pixels.value())});
}

Result<std::string> image_from_bytes(const Call& call) {
  std::vector<uint8_t> encoded;
  // A raw bytes body is used as it is; otherwise the bytes come from the "bytes" array in the JSON
  // body.
  if (const auto* raw = std::get_if<BytesBody>(&call.invocation.body())) {
    encoded = raw->bytes;  // the page sent the file's bytes as the body itself
  } else {
    auto bytes = required_arg(call.body, call.bytes, call.command, "bytes", ArgKind::Array);
    if (!bytes) return bytes.error();
    auto decoded = byte_array(bytes.value(), call.command, "bytes");
    if (!decoded) return decoded.error();
    encoded = std::move(decoded.value());
  }
  // decode_png applies the encoded-size limit to bytes from either source.
  auto icon = decode_png(encoded);
  if (!icon) return icon.error();
  return add_image(call, std::move(icon.value()));
}

Result<std::string> image_from_path(const Call& call) {
  auto path = required_arg(call.body, call.bytes, call.command, "path", ArgKind::String);
  if (!path) return path.error();
  // The path is opened by the shell process itself, with the checks that read_png_file makes.
  auto icon = read_png_file(path.value().get<std::string>());
  if (!icon) return icon.error();
  return add_image(call, std::move(icon.value()));
}

Result<std::string> image_rgba(const Call& call) {
  auto image = image_arg(call);
  if (!image) return image.error();
  // The answer is the full pixel array as JSON text, four numbers per pixel.
  return rgba_json(image.value()->icon.rgba);
}

Result<std::string> image_size(const Call& call) {
  auto image = image_arg(call);
  if (!image) return image.error();
  const Icon& icon = image.value()->icon;
  return "{\"width\":" + std::to_string(icon.width) + ",\"height\":" + std::to_string(icon.height) +
         "}";
}

// `body_limit` is the most JSON text, in bytes, that handle_command accepts for this command.
struct Command {
  Result<std::string> (*run)(const Call&);
  size_t body_limit;
};

// The table is built once, on first use. Worked limits: "new" allows 4 * 1,048,576 * 8 + 4096 =
// 33,558,528 bytes, "from_path" allows 36,864, and "rgba" and "size" allow 4096.
const std::map<std::string_view, Command>& commands() {
  static const std::map<std::string_view, Command> table = {
      {"new", {new_image, json_text_limit(kMaxImagePixels * 4)}},
      {"from_bytes", {image_from_bytes, json_text_limit(kMaxEncodedImageBytes)}},
      {"from_path", {image_from_path, json_text_limit(4096)}},
      {"rgba", {image_rgba, json_text_limit(0)}},
      {"size", {image_size, json_text_limit(0)}},
  };
  return table;
}

}  // namespace

// For example, 4096 x 256 is exactly 1,048,576 pixels and passes, while 4096 x 257 fails. The
// product is only formed once both sides are known to be at most kMaxImageSide, so it cannot
// overflow.
Status check_image_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    return make_error("an image needs a width and a height of at least 1, not " +
                      std::to_string(width) + " x " + std::to_string(height));
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return make_error("the image is too large: " + std::to_string(width) + " x " +
                      std::to_string(height) + ", at most " + std::to_string(kMaxImageSide) +
                      " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels in all");
  }
  return {};
}

Result<Icon> decode_png(std::span<const uint8_t> bytes) {
  // The size limit comes first, so oversized input gets no signature or decoding work.
  if (bytes.size() > kMaxEncodedImageBytes) {
    return make_error("the image is too large: " + std::to_string(bytes.size()) +
                      " bytes, at most " + std::to_string(kMaxEncodedImageBytes));
  }
  // Input shorter than the 8-byte signature is refused here too, after the check for another
  // format: three JPEG magic bytes alone are reported as JPEG.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    if (std::string_view kind = other_format(bytes); !kind.empty()) {
      return make_error("unsupported image format " + std::string(kind) +
                        ": only PNG images are supported");
    }
    return make_error("the bytes are not a PNG image");
  }
  // `read` is registered as the error pointer, so png_failed writes its message into read.error.
  PngRead read{.bytes = bytes};
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, png_failed, png_warned);
  // The info struct is made only when the read struct was made.
  if (read.png) read.info = png_create_info_struct(read.png);
  if (!read.png || !read.info) return make_error("cannot decode PNG images: out of memory");
  if (!png_read_header(read))
    return make_error(std::string("the PNG image is damaged: ") + read.error);
  // The width and height are read after png_read_update_info; the conversions do not change them.
  const uint32_t width = png_get_image_width(read.png, read.info);
  const uint32_t height = png_get_image_height(read.png, read.info);
  // Checked before a pixel is allocated: the header alone says how large the image claims to be.
  if (Status size = check_image_size(width, height); !size) return size.error();
  // After the conversions each row should be width * 4 bytes. Any other row size is refused rather
  // than misread.
  const size_t stride = png_get_rowbytes(read.png, read.info);
  if (stride != size_t{width} * 4)
    return make_error("the PNG image has a layout this decoder does not read");
  // After the checks above this is at most 4 * kMaxImagePixels bytes.
  std::vector<uint8_t> rgba(stride * height);
  std::vector<png_bytep> rows(height);
  // Each row pointer points into one contiguous buffer, from top to bottom, so the rows come out
  // as a single RGBA array.
  for (uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + stride * y;
  if (!png_read_rows(read, rows.data()))
    return make_error(std::string("the PNG image is damaged: ") + read.error);
  return Icon{width, height, std::move(rgba)};
}

Result<Icon> read_png_file(const std::string& path) {
  auto failed = [&](const std::string& why) {
    return make_error("cannot read the image file " + path + ": " + why);
  };
  // An empty path is refused before any system call.
  if (path.empty()) return make_error("the image path is empty");
  // open() would stop the path at an embedded NUL, so such a path is refused.
  if (path.find('\0') != std::string::npos) return failed("the path has a NUL character");
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. Files that are not regular
  // files are refused after fstat.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failed(std::strerror(errno));
  // From here on, every return closes fd.
  std::unique_ptr<const int, FileCloser> closing(&fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failed("not a regular file");
  // The limit is checked against the size fstat reports, before anything is allocated.
  if (static_cast<uint64_t>(info.st_size) > kMaxEncodedImageBytes) {
    return failed("the file has " + std::to_string(info.st_size) + " bytes, at most " +
                  std::to_string(kMaxEncodedImageBytes) + " are read");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  // Short reads are continued and EINTR is retried. Bytes past the size fstat reported are not
  // read.
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(std::strerror(errno));
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<size_t>(got);
  }
  // A file that shrank while it was read is decoded from the bytes actually read.
  bytes.resize(done);
  auto icon = decode_png(bytes);
  // A decode error is prefixed with the path.
  if (!icon) return make_error("the image file " + path + ": " + icon.error().message);
  return icon;
}

// Returns false only when the command is not in this service's table. Once the call has been
// resolved or rejected it returns true.
bool ImageService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  const auto found = commands().find(command);
  if (found == commands().end()) return false;

  // Only JSON bodies are measured here, before they are parsed; a raw bytes body is bounded by
  // decode_png's limit instead.
  if (const auto* json = std::get_if<JsonBody>(&call->body());
      json && json->text.size() > found->second.body_limit) {
    call->reject("invalid args for command `" + std::string(command) + "`: the body has " +
                 std::to_string(json->text.size()) +
                 " bytes, more than an image of the largest size allowed needs");
    return true;
  }
  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  const bool bytes = std::holds_alternative<BytesBody>(call->body());
  // Exactly one of resolve or reject is called for each call handled.
  auto answer = found->second.run(Call{app, *call, command, body.value(), bytes});
  if (answer) {
    call->resolve(std::move(answer.value()));
  } else {
    call->reject(answer.error().message);
  }
  return true;
}

}  // namespace shell
