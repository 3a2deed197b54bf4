// The image service against fake invocations: pixels, PNG bytes and PNG files in, RGBA and sizes
// out, with the limits and handle rules every page meets. PNG fixtures are written here with
// libpng, in the kinds decoders trip over (palette, grey, 16-bit, interlaced).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "image_service.h"
#include "shell/page_resources.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell {
namespace {

using testing::FakeInvocation;
using testing::RecordingApp;

// A fixture's size plus its libpng colour type and bit depth, optionally with Adam7 interlacing.
struct PngShape {
  uint32_t width;
  uint32_t height;
  int color_type;
  int bit_depth;
  bool interlaced = false;
};

// Pixel (x, y) of a fixture as RGBA: a pattern whose every channel differs across pixels.
std::array<uint8_t, 4> pattern(uint32_t x, uint32_t y) {
  // The casts keep only the low byte, so larger coordinates wrap. For example, (0, 0) gives {10,
  // 20, 0, 255} and (1, 1) gives {50, 80, 60, 205}, while y = 4 gives green 260, which is stored
  // as 4.
  return {static_cast<uint8_t>(x * 40 + 10), static_cast<uint8_t>(y * 60 + 20),
          static_cast<uint8_t>((x + y) * 30), static_cast<uint8_t>(255 - x * 50)};
}

std::vector<uint8_t> encode_png(const PngShape& shape) {
  std::vector<uint8_t> out;
  // libpng reports errors by longjmp to the setjmp below. That path frees both structs and returns
  // an empty vector, which callers check for.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Output is appended to out through the io pointer instead of being written to a file.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* target = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        target->insert(target->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.color_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette images get two entries with tRNS alpha: index 0 is red at alpha 128 and index 1 is
  // opaque blue, which expected_rgba mirrors.
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
    png_byte alpha[2] = {128, 255};
    png_set_PLTE(png, info, palette, 2);
    png_set_tRNS(png, info, alpha, 2, nullptr);
  }
  png_write_info(png, info);
  // Read after png_write_info: 4 for RGBA, 3 for RGB, and 1 for grey and palette, which sets how
  // many samples each row holds.
  const int channels = png_get_channels(png, info);
  // With 16 bits, each sample repeats its byte, e.g. 80 becomes 0x5050 = 20560, and 20560 / 257
  // gives 80 again.
  const size_t sample_bytes = shape.bit_depth == 16 ? 2 : 1;
  std::vector<std::vector<uint8_t>> rows(shape.height);
  for (uint32_t y = 0; y < shape.height; ++y) {
    // Each row is zero-filled to width × channels × bytes per sample, e.g. 3 × 4 × 2 = 24 bytes
    // for 3-wide 16-bit RGBA.
    rows[y].assign(shape.width * channels * sample_bytes, 0);
    for (uint32_t x = 0; x < shape.width; ++x) {
      const auto rgba = pattern(x, y);
      for (int c = 0; c < channels; ++c) {
        // Palette pixels store the index (x + y) % 2, grey pixels store the pattern's green
        // channel, and the others store their RGB or RGBA channels in order.
        const uint8_t value = shape.color_type == PNG_COLOR_TYPE_PALETTE ? (x + y) % 2
                              : shape.color_type == PNG_COLOR_TYPE_GRAY  ? rgba[1]
                                                                        : rgba[c];
        // 16-bit samples repeat the byte, so they scale back to it exactly.
        for (size_t b = 0; b < sample_bytes; ++b)
          rows[y][(x * channels + c) * sample_bytes + b] = value;
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // png_write_image does the interlacing itself, so the same full set of row pointers serves both
  // layouts.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The RGBA the decoder must give for a fixture.
std::vector<uint8_t> expected_rgba(const PngShape& shape) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < shape.height; ++y) {
    for (uint32_t x = 0; x < shape.width; ++x) {
      const auto p = pattern(x, y);
      switch (shape.color_type) {
        case PNG_COLOR_TYPE_RGBA:
          rgba.insert(rgba.end(), p.begin(), p.end());
          break;
        case PNG_COLOR_TYPE_RGB:
          // RGB and grey fixtures come back opaque, and grey repeats the green channel in R, G and
          // B.
          rgba.insert(rgba.end(), {p[0], p[1], p[2], 255});
          break;
        case PNG_COLOR_TYPE_GRAY:
          rgba.insert(rgba.end(), {p[1], p[1], p[1], 255});
          break;
        case PNG_COLOR_TYPE_PALETTE:
          rgba.insert(rgba.end(), (x + y) % 2 ? std::initializer_list<uint8_t>{0, 0, 255, 255}
                                              : std::initializer_list<uint8_t>{255, 0, 0, 128});
          break;
      }
    }
  }
  return rgba;
}

// The fixture with its header's width and height replaced (and the header's CRC made right).
std::vector<uint8_t> with_claimed_size(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  // Writes value big-endian at byte offset at, as PNG stores its integers.
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  // After the 8-byte signature, the IHDR chunk's length takes 4 bytes and its type takes 4 more
  // from offset 12. Its width therefore sits at 16, its height at 20, and its CRC at 29, after 13
  // bytes of data.
  put(16, width);
  put(20, height);
  // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12. With it recomputed,
  // the forged header passes its checksum, so only the claimed size can cause a refusal.
  put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

// nlohmann writes the bytes as an array of numbers, which is the form the from_bytes command
// reads.
std::string json_array(const std::vector<uint8_t>& bytes) { return nlohmann::json(bytes).dump(); }

class ImageServiceTest : public ::testing::Test {
 protected:
  // Sends the command as the given page and requires it to be claimed and answered exactly once.
  std::shared_ptr<FakeInvocation> call(const std::string& command, const std::string& body,
                                       PageId page = 1) {
    auto invocation = std::make_shared<FakeInvocation>("plugin:image|" + command, body);
    invocation->page = page;
    EXPECT_TRUE(service_.handle_command(app_, invocation)) << command;
    EXPECT_EQ(invocation->replies, 1) << command;
    return invocation;
  }
  std::string answer(const std::string& command, const std::string& body, PageId page = 1) {
    auto invocation = call(command, body, page);
    // Errors come back prefixed with "error: ", so one string comparison covers both outcomes.
    return invocation->value ? *invocation->value : "error: " + invocation->error.value_or("");
  }
  Icon icon_of(const std::string& rid, PageId page = 1) {
    // A creating command answers with the resource id as text, which is looked up among that
    // page's resources.
    auto image = app_.resources().get<ImageResource>(page, std::stoull(rid));
    EXPECT_TRUE(image) << rid;
    // An empty Icon keeps the test running after a failed lookup, which has already been reported.
    return image ? image.value()->icon : Icon{};
  }

  RecordingApp app_;
  ImageService service_;
};

TEST_F(ImageServiceTest, PixelsGoInAndComeBackWithTheirSize) {
  const std::string rid =
      answer("new", R"({"rgba":[1,2,3,4,5,6,7,8,9,10,11,12],"width":3,"height":1})");
  EXPECT_EQ(answer("rgba", "{\"rid\":" + rid + "}"), "[1,2,3,4,5,6,7,8,9,10,11,12]");
  EXPECT_EQ(answer("size", "{\"rid\":" + rid + "}"), R"({"width":3,"height":1})");
  // An unknown command is not claimed.
  EXPECT_FALSE(
      service_.handle_command(app_, std::make_shared<FakeInvocation>("plugin:image|crop", "{}")));
}

TEST_F(ImageServiceTest, PngsOfEveryCommonKindDecodeToRgba) {
  const struct {
    const char* name;
    PngShape shape;
  } cases[] = {
      {"rgba", {3, 2, PNG_COLOR_TYPE_RGBA, 8}},
      {"rgb", {3, 2, PNG_COLOR_TYPE_RGB, 8}},
      {"grey", {2, 3, PNG_COLOR_TYPE_GRAY, 8}},
      {"palette with transparency", {4, 2, PNG_COLOR_TYPE_PALETTE, 8}},
      {"16-bit rgba", {3, 2, PNG_COLOR_TYPE_RGBA, 16}},
      {"interlaced", {5, 5, PNG_COLOR_TYPE_RGBA, 8, true}},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(c.shape);
    ASSERT_FALSE(png.empty()) << c.name;
    // decode_png is called directly first, so a failure points at decoding and not at the command
    // layer.
    auto decoded = decode_png(png);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
    EXPECT_EQ(decoded.value().width, c.shape.width) << c.name;
    EXPECT_EQ(decoded.value().height, c.shape.height) << c.name;
    EXPECT_EQ(decoded.value().rgba, expected_rgba(c.shape)) << c.name;
  }
  // Through the service, from a JSON array and from a raw bytes body.
  const PngShape shape{3, 2, PNG_COLOR_TYPE_RGBA, 8};
  const std::string from_json =
      answer("from_bytes", "{\"bytes\":" + json_array(encode_png(shape)) + "}");
  EXPECT_EQ(icon_of(from_json).rgba, expected_rgba(shape));
  auto raw =
      std::make_shared<FakeInvocation>("plugin:image|from_bytes", BytesBody{encode_png(shape)});
  ASSERT_TRUE(service_.handle_command(app_, raw));
  ASSERT_TRUE(raw->value) << raw->error.value_or("");
  EXPECT_EQ(icon_of(*raw->value).rgba, expected_rgba(shape));
}

TEST_F(ImageServiceTest, BytesThatAreNoUsablePngAreRefusedClearly) {
  const auto good = encode_png({3, 2, PNG_COLOR_TYPE_RGBA, 8});
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() - 20] ^= 0xFF;  // inside the image data: its checksum no longer holds
  // "too many pixels" is 1025 × 1024 = 1049600 pixels, over the 1048576 total even though each
  // side stays within 4096, so the total is checked apart from the sides.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"nothing", {}, "the bytes are not a PNG image"},
      {"text",
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       "the bytes are not a PNG image"},
      {"jpeg",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'},
       "unsupported image format JPEG: only PNG images are supported"},
      {"signature only", {good.begin(), good.begin() + 8}, "the PNG image is damaged"},
      {"cut short", {good.begin(), good.begin() + good.size() / 2}, "the PNG image is damaged"},
      {"damaged data", damaged, "the PNG image is damaged"},
      {"too wide", encode_png({kMaxImageSide + 1, 1, PNG_COLOR_TYPE_GRAY, 8}),
       "the image is too large"},
      {"too many pixels", encode_png({1025, 1024, PNG_COLOR_TYPE_GRAY, 8}),
       "the image is too large"},
      // A header claiming 2^31 x 2^31: refused from the header, before any pixel is allocated.
      {"huge claimed size", with_claimed_size(good, 0x7FFFFFFF, 0x7FFFFFFF), ""},
  };
  for (const auto& c : cases) {
    auto decoded = decode_png(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    // An empty expected text matches any message, so the last case only requires that the image is
    // refused.
    EXPECT_TRUE(decoded.error().message.starts_with(c.error))
        << c.name << ": " << decoded.error().message;
  }
  // Through the service, the decoder's message reaches the page unchanged.
  EXPECT_EQ(answer("from_bytes", R"({"bytes":[1,2,3]})"), "error: the bytes are not a PNG image");
  // One byte past kMaxEncodedImageBytes, 8388609 as the message shows, is refused for its length;
  // the size text shows the length is checked before the content.
  std::vector<uint8_t> oversized(kMaxEncodedImageBytes + 1, 0);
  EXPECT_TRUE(
      decode_png(oversized).error().message.starts_with("the image is too large: 8388609 bytes"));
}

TEST_F(ImageServiceTest, ArgumentsOutsideTheLimitsAreRefusedBeforeAnythingIsAllocated) {
  // 2048 × 1024 = 2097152 breaks only the total. The two largest u64 values are still reported as
  // too large, so the size check does not wrap when the sides are multiplied.
  const struct {
    const char* command;
    std::string body;
    std::string error;
  } cases[] = {
      {"new", R"({"rgba":[],"width":0,"height":1})",
       "an image needs a width and a height of at least 1, not 0 x 1"},
      {"new", R"({"rgba":[],"width":4097,"height":1})",
       "the image is too large: 4097 x 1, at most 4096 pixels a side and 1048576 pixels in all"},
      {"new", R"({"rgba":[],"width":2048,"height":1024})",
       "the image is too large: 2048 x 1024, at most 4096 pixels a side and 1048576 pixels in all"},
      {"new", R"({"rgba":[],"width":18446744073709551615,"height":18446744073709551615})",
       "the image is too large: 18446744073709551615 x 18446744073709551615, at most 4096 pixels a "
       "side and 1048576 pixels in all"},
      {"new", R"({"rgba":[1,2,3],"width":1,"height":1})",
       "the rgba data has 3 bytes, 1 x 1 RGBA pixels need 4"},
      {"new", R"({"rgba":[1,2,3,256],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new", R"({"rgba":[1,2,-3,4],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid value: integer `-3`, expected u8"},
      {"new", R"({"rgba":[1,2,"3",4],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid type: string \"3\", expected u8"},
      {"new", R"({"rgba":[1,2,3,4.5],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid type: floating point `4.5`, expected u8"},
      {"new", R"({"rgba":[1,2,3,4],"width":-1,"height":1})",
       "invalid args `width` for command `new`: invalid type: integer `-1`, expected u64"},
      {"new", R"({"width":1,"height":1})",
       "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {"from_bytes", R"({"bytes":"iVBORw0KGgo="})",
       "invalid args `bytes` for command `from_bytes`: invalid type: string \"iVBORw0KGgo=\", "
       "expected a sequence"},
      {"from_path", R"({"path":7})",
       "invalid args `path` for command `from_path`: invalid type: integer `7`, expected a string"},
      {"size", "{\"rid\":1", "invalid args for command `size`: the body is not valid JSON"},
  };
  for (const auto& c : cases) {
    // Each refusal must match its whole text, not only its start.
    EXPECT_EQ(answer(c.command, c.body), "error: " + c.error) << c.command << " " << c.body;
  }
  // A body far larger than the largest image needs is refused before it is parsed.
  const std::string huge =
      "{\"rgba\":[" + std::string(40 * 1024 * 1024, ' ') + "],\"width\":1,\"height\":1}";
  // Forty MiB of spaces is refused with a text about the body's size, before any parsing.
  EXPECT_TRUE(
      answer("new", huge).starts_with("error: invalid args for command `new`: the body has "));
  // No refused call left a resource behind for page 1.
  EXPECT_EQ(app_.resources().count(1), 0u);
}

TEST_F(ImageServiceTest, FilesAreReadAsPngsAndOtherFilesAreNamedInTheError) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Returns the written path, for use in the request and in the expected error.
    return (folder / name).string();
  };
  const PngShape shape{2, 2, PNG_COLOR_TYPE_RGB, 8};
  const std::string good = write("good.png", encode_png(shape));
  // A .png name holding text: the refusal comes from the content, and the error names the file.
  const std::string text = write("notes.png", {'n', 'o', 't', 'e', 's', '\n', 'x', 'y', 'z'});
  const std::string missing = (folder / "missing.png").string();

  const std::string rid = answer("from_path", nlohmann::json{{"path", good}}.dump());
  EXPECT_EQ(icon_of(rid).rgba, expected_rgba(shape));
  EXPECT_EQ(answer("from_path", nlohmann::json{{"path", text}}.dump()),
            "error: the image file " + text + ": the bytes are not a PNG image");
  EXPECT_EQ(answer("from_path", nlohmann::json{{"path", missing}}.dump()),
            "error: cannot read the image file " + missing + ": No such file or directory");
  // A directory exists but is refused as not a regular file.
  EXPECT_EQ(answer("from_path", nlohmann::json{{"path", folder.string()}}.dump()),
            "error: cannot read the image file " + folder.string() + ": not a regular file");
  EXPECT_EQ(answer("from_path", R"({"path":""})"), "error: the image path is empty");
  std::filesystem::remove_all(folder);
}

TEST_F(ImageServiceTest, AnImageIsOnlyItsOwnPagesUntilClosed) {
  const std::string rid = answer("new", R"({"rgba":[1,2,3,4],"width":1,"height":1})", 1);
  const std::string body = "{\"rid\":" + rid + "}";
  // Page 2 gets the same text as for an id that never existed, so an id is only valid for the page
  // that created it.
  EXPECT_EQ(answer("size", body, 2), "error: resource id " + rid + " is not valid");
  EXPECT_EQ(answer("rgba", R"({"rid":999999})"), "error: resource id 999999 is not valid");
  // A negative id is refused while the arguments are read, before any lookup.
  EXPECT_EQ(
      answer("size", R"({"rid":-1})"),
      "error: invalid args `rid` for command `size`: invalid type: integer `-1`, expected u64");
  // Closing through the resource table ends the id for its own page as well.
  ASSERT_TRUE(app_.resources().close(1, std::stoull(rid)));
  EXPECT_EQ(answer("rgba", body), "error: resource id " + rid + " is not valid");
}

}  // namespace
}  // namespace shell
