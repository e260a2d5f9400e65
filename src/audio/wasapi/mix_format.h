// Reading a WASAPI mix format, and writing the format a stream is opened in.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstddef>

#include "audio/sample_format.h"

namespace velmo::audio::wasapi {

// The sample type of a wave format: 16-bit integer PCM and 32-bit float, by tag or by
// WAVE_FORMAT_EXTENSIBLE sub-format; everything else is unsupported. `size` is the number
// of bytes that `format` points to, so a truncated extensible format is refused.
[[nodiscard]] SampleType sample_type_of(const WAVEFORMATEX& format, std::size_t size);

// The extensible wave format for `format`, with `channel_mask` as its speaker layout.
[[nodiscard]] WAVEFORMATEXTENSIBLE wave_format_for(const MixFormat& format, DWORD channel_mask);

}  // namespace velmo::audio::wasapi
