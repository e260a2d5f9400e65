/*
 * Checks the translation between Windows wave format structures and the program's own sample
 * types, in both directions. Two builders make consistent headers, plain and extensible, which the
 * table tests feed to sample_type_of together with a byte count. The last test goes the other way
 * through wave_format_for and reads its result back with sample_type_of, so the two functions must
 * agree.
 */
#include "audio/wasapi/mix_format.h"

#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>

namespace velmo::audio::wasapi {
namespace {

// Always stereo at 48000 Hz, with the derived fields kept consistent: 16 bits give a block of 2 *
// 16 / 8 = 4 bytes and 192000 bytes per second, so a refusal comes from the tag or the bits and
// not from a broken header.
WAVEFORMATEX plain(WORD tag, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
  format.nAvgBytesPerSec = 48000u * format.nBlockAlign;
  return format;
}

WAVEFORMATEXTENSIBLE extensible(const GUID& sub_format, WORD bits, WORD valid_bits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format = plain(WAVE_FORMAT_EXTENSIBLE, bits);
  // cbSize counts only the bytes after the basic header: 40 - 18 = 22.
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = valid_bits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = sub_format;
  return format;
}

TEST(SampleTypeOf, PlainTags) {
  struct Case {
    WORD tag;
    WORD bits;
    SampleType expected;
  };
  // Tag and width have to match as a pair. 32 bits pass as float but not as PCM, and 16 bits pass
  // as PCM but not as float.
  const Case cases[] = {
      {WAVE_FORMAT_PCM, 16, SampleType::int16},
      {WAVE_FORMAT_PCM, 8, SampleType::unsupported},
      {WAVE_FORMAT_PCM, 24, SampleType::unsupported},
      {WAVE_FORMAT_PCM, 32, SampleType::unsupported},
      {WAVE_FORMAT_IEEE_FLOAT, 32, SampleType::float32},
      {WAVE_FORMAT_IEEE_FLOAT, 64, SampleType::unsupported},
      {WAVE_FORMAT_IEEE_FLOAT, 16, SampleType::unsupported},
      {WAVE_FORMAT_ALAW, 8, SampleType::unsupported},
      {WAVE_FORMAT_MULAW, 8, SampleType::unsupported},
      {WAVE_FORMAT_ADPCM, 4, SampleType::unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.bits << " bits");
    const WAVEFORMATEX format = plain(c.tag, c.bits);
    EXPECT_EQ(sample_type_of(format, sizeof format), c.expected);
  }
}

TEST(SampleTypeOf, ExtensibleSubFormats) {
  struct Case {
    const char* name;
    GUID sub_format;
    WORD bits;
    WORD valid_bits;
    SampleType expected;
  };
  // The "pcm 24 in 32" row is the one where valid bits and container bits differ.
  const Case cases[] = {
      {"pcm 16", KSDATAFORMAT_SUBTYPE_PCM, 16, 16, SampleType::int16},
      {"float 32", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 32, SampleType::float32},
      {"pcm 8", KSDATAFORMAT_SUBTYPE_PCM, 8, 8, SampleType::unsupported},
      {"pcm 24 in 32", KSDATAFORMAT_SUBTYPE_PCM, 32, 24, SampleType::unsupported},
      {"pcm 32", KSDATAFORMAT_SUBTYPE_PCM, 32, 32, SampleType::unsupported},
      {"pcm 64", KSDATAFORMAT_SUBTYPE_PCM, 64, 64, SampleType::unsupported},
      {"pcm 24", KSDATAFORMAT_SUBTYPE_PCM, 24, 24, SampleType::unsupported},
      {"float 64", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 64, 64, SampleType::unsupported},
      {"a-law", KSDATAFORMAT_SUBTYPE_ALAW, 8, 8, SampleType::unsupported},
      {"mu-law", KSDATAFORMAT_SUBTYPE_MULAW, 8, 8, SampleType::unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WAVEFORMATEXTENSIBLE format = extensible(c.sub_format, c.bits, c.valid_bits);
    // The reference is to the embedded basic header, so the size argument is what tells the
    // function that the extensible part follows it.
    EXPECT_EQ(sample_type_of(format.Format, sizeof format), c.expected);
  }
}

TEST(SampleTypeOf, TruncatedExtensibleFormatIsRefused) {
  WAVEFORMATEXTENSIBLE format = extensible(KSDATAFORMAT_SUBTYPE_PCM, 16, 16);
  // Each check breaks one thing. Here the header claims an extension but the byte count ends
  // before it; below, the byte count is full but cbSize denies the extension. The sub-format may
  // be read only when both cover it.
  EXPECT_EQ(sample_type_of(format.Format, sizeof(WAVEFORMATEX)), SampleType::unsupported);
  format.Format.cbSize = 0;
  EXPECT_EQ(sample_type_of(format.Format, sizeof format), SampleType::unsupported);
}

TEST(WaveFormatFor, DescribesTheFormatExactly) {
  struct Case {
    MixFormat format;
    WORD bits;
    GUID sub_format;
  };
  const Case cases[] = {
      {{2, 48000, SampleType::int16}, 16, KSDATAFORMAT_SUBTYPE_PCM},
      {{6, 44100, SampleType::float32}, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT},
      {{1, 16000, SampleType::float32}, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.channel_count << " channels at " << c.format.sample_rate);
    // The mask has six speaker bits for every case, even for one and two channels, which shows
    // that it is passed through and not derived from the channel count.
    const WAVEFORMATEXTENSIBLE wave = wave_format_for(c.format, 0x3F);
    EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(wave.Format.nChannels, c.format.channel_count);
    EXPECT_EQ(wave.Format.nSamplesPerSec, c.format.sample_rate);
    EXPECT_EQ(wave.Format.wBitsPerSample, c.bits);
    EXPECT_EQ(wave.Samples.wValidBitsPerSample, c.bits);
    // Six float channels make 6 * 32 / 8 = 24 bytes per frame, and at 44100 Hz 1058400 bytes per
    // second.
    EXPECT_EQ(wave.Format.nBlockAlign, c.format.channel_count * c.bits / 8);
    EXPECT_EQ(wave.Format.nAvgBytesPerSec, c.format.sample_rate * wave.Format.nBlockAlign);
    EXPECT_EQ(wave.Format.cbSize, 22);
    EXPECT_EQ(wave.dwChannelMask, 0x3Fu);
    EXPECT_TRUE(IsEqualGUID(wave.SubFormat, c.sub_format));
    // What is written reads back as the same sample type.
    EXPECT_EQ(sample_type_of(wave.Format, sizeof wave), c.format.sample_type);
  }
}

}  // namespace
}  // namespace velmo::audio::wasapi
