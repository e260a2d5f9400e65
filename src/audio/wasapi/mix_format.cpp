#include "audio/wasapi/mix_format.h"

#include <ks.h>
#include <ksmedia.h>

namespace velmo::audio::wasapi {

SampleType sample_type_of(const WAVEFORMATEX& format, std::size_t size) {
  switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
      return format.wBitsPerSample == 16 ? SampleType::int16 : SampleType::unsupported;
    case WAVE_FORMAT_IEEE_FLOAT:
      return format.wBitsPerSample == 32 ? SampleType::float32 : SampleType::unsupported;
    case WAVE_FORMAT_EXTENSIBLE: {
      constexpr std::size_t kExtension = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
      if (size < sizeof(WAVEFORMATEXTENSIBLE) || format.cbSize < kExtension) return SampleType::unsupported;
      const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
      if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
        return format.wBitsPerSample == 16 ? SampleType::int16 : SampleType::unsupported;
      }
      if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
        return format.wBitsPerSample == 32 ? SampleType::float32 : SampleType::unsupported;
      }
      return SampleType::unsupported;
    }
    default:
      return SampleType::unsupported;
  }
}

WAVEFORMATEXTENSIBLE wave_format_for(const MixFormat& format, DWORD channel_mask) {
  // Whatever is not int16 is written as 32-bit float, so callers must turn unsupported types away
  // first.
  const WORD bits = format.sample_type == SampleType::int16 ? 16 : 32;
  WAVEFORMATEXTENSIBLE result{};
  result.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  result.Format.nChannels = format.channel_count;
  result.Format.nSamplesPerSec = format.sample_rate;
  result.Format.wBitsPerSample = bits;
  // Bytes per frame: stereo float gives 2 * 32 / 8 = 8, which at 48000 frames per second makes
  // 384000 bytes per second below.
  result.Format.nBlockAlign = static_cast<WORD>(format.channel_count * bits / 8);
  result.Format.nAvgBytesPerSec = format.sample_rate * result.Format.nBlockAlign;
  result.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  result.Samples.wValidBitsPerSample = bits;
  result.dwChannelMask = channel_mask;
  result.SubFormat =
      format.sample_type == SampleType::int16 ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return result;
}

}  // namespace velmo::audio::wasapi
