// An image in memory: straight (not premultiplied) RGBA, 8 bits a channel, rows top down.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::framework {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace velmo::framework
