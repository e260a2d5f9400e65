#include "framework/gtk/icon_pixmap.h"

#include <cstddef>
#include <limits>

namespace velmo::framework::gtk {

std::optional<std::vector<std::uint8_t>> argb32_pixels(const RgbaImage& image) {
  // The item's pixmap carries width and height as 32-bit signed integers.
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) return std::nullopt;
  const std::size_t pixels = std::size_t{image.width} * std::size_t{image.height};
  if (pixels > image.rgba.size() / 4 || image.rgba.size() != pixels * 4) return std::nullopt;
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t offset = 0; offset < image.rgba.size(); offset += 4) {
    argb[offset] = image.rgba[offset + 3];
    argb[offset + 1] = image.rgba[offset];
    argb[offset + 2] = image.rgba[offset + 1];
    argb[offset + 3] = image.rgba[offset + 2];
  }
  return argb;
}

}  // namespace velmo::framework::gtk
