// Icon pixels as StatusNotifierItem carries them: ARGB32, one 32-bit word a pixel in
// network byte order (so the bytes are A, R, G, B), straight alpha, rows top down.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/image.h"

namespace velmo::framework::gtk {

// The image's pixels in that form; nullopt when the image is empty or its pixel buffer
// does not hold exactly width * height * 4 bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> argb32_pixels(const RgbaImage& image);

}  // namespace velmo::framework::gtk
