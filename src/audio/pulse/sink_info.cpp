/*
 * Maps a PulseAudio sample spec to a mix format, starting from unsupported so that an unmatched
 * encoding needs no branch.
 */
#include "audio/pulse/sink_info.h"

namespace velmo::audio::pulse {

MixFormat mix_format_of(const pa_sample_spec& spec) {
  SampleType type = SampleType::unsupported;
  if (spec.format == PA_SAMPLE_S16LE) type = SampleType::int16;
  if (spec.format == PA_SAMPLE_FLOAT32LE) type = SampleType::float32;
  return MixFormat{spec.channels, spec.rate, type};
}

}  // namespace velmo::audio::pulse
