// The shape of captured sound: the device's mix format and one packet of samples.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

namespace velmo::audio {

// What one sample of a mix format is. Only the first two kinds can be captured; every
// other encoding a device may use (8-bit, 24-bit, 32-bit integer, big-endian, A-law,
// mu-law, ...) is `unsupported`.
enum class SampleType { int16, float32, unsupported };

// A device's shared mix format, and the format a capture stream is opened in.
struct MixFormat {
  std::uint16_t channel_count = 0;
  std::uint32_t sample_rate = 0;  // frames per second
  SampleType sample_type = SampleType::unsupported;

  friend bool operator==(const MixFormat&, const MixFormat&) = default;
};

// One captured packet: frames x channel count interleaved samples in the stream's
// sample type. The memory belongs to the capture component and is valid only during the
// data handler's call.
using Packet = std::variant<std::span<const std::int16_t>, std::span<const float>>;

}  // namespace velmo::audio
