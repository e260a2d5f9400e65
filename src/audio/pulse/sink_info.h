// What the capture needs to know of the sink it listens to.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>

#include "audio/sample_format.h"

namespace velmo::audio::pulse {

struct SinkInfo {
  std::uint32_t index = PA_INVALID_INDEX;
  std::uint32_t monitor_index = PA_INVALID_INDEX;
  std::string monitor_name;
  pa_sample_spec sample_spec{};
  pa_channel_map channel_map{};
};

// The sink's sample spec as a mix format: S16LE is signed 16-bit, FLOAT32LE is 32-bit
// float; every other sample format is unsupported.
[[nodiscard]] MixFormat mix_format_of(const pa_sample_spec& spec);

}  // namespace velmo::audio::pulse
