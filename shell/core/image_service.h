// The shell's image service ("image"): pages make RGBA images from pixels, PNG bytes or PNG files,
// read them back, and hand them to menus and tray items as image handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shell/geometry.h"
#include "shell/result.h"
#include "shell/service.h"

namespace shell {

// Images are icons: a page's numbers never make the shell allocate more than this.
inline constexpr uint32_t kMaxImageSide = 4096;
inline constexpr uint64_t kMaxImagePixels = 1024 * 1024;
inline constexpr size_t kMaxEncodedImageBytes = 8 * 1024 * 1024;

// Fails unless both sides are at least 1 and within the limits above.
Status check_image_size(uint64_t width, uint64_t height);
// A PNG as 8-bit RGBA rows (palette, grey, 16-bit and interlaced images converted).
Result<Icon> decode_png(std::span<const uint8_t> bytes);
// The file's PNG image; missing, unreadable, too large and non-PNG files are errors naming it.
Result<Icon> read_png_file(const std::string& path);

class ImageService final : public Service {
 public:
  std::string_view name() const override { return "image"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
};

}  // namespace shell
