#include "hearing/sound_sink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace velmo::hearing {

namespace {

constexpr std::uint32_t kMessageMilliseconds = 20;

// One group's average to a sample: clamp (NaN stays NaN), scale
// asymmetrically so that full scale maps to 32767 and -32768, then convert with
// truncation toward zero, NaN becoming 0. Written as selects so that loops over it
// vectorise.
inline std::int16_t average_to_pcm16(float average) {
  float clamped = average < -1.0f ? -1.0f : average;
  clamped = clamped > 1.0f ? 1.0f : clamped;
  float scaled = clamped * (clamped < 0.0f ? 32768.0f : 32767.0f);
  scaled = scaled != scaled ? 0.0f : scaled;  // NaN
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  return static_cast<std::int16_t>(scaled);
}

inline void put_le16(std::uint8_t* out, std::int16_t sample) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &sample, sizeof sample);
  } else {
    const auto value = static_cast<std::uint16_t>(sample);
    out[0] = static_cast<std::uint8_t>(value & 0xFFu);
    out[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

// `groups` whole groups of `group` values each to samples at `out`: each group's values
// are summed in order from zero in single precision and divided by the group's size.
template <std::size_t Group>
void mix_whole_groups(const float* values, std::size_t groups, std::size_t group, std::uint8_t* out) {
  const std::size_t width = Group != 0 ? Group : group;
  const float divisor = static_cast<float>(width);
  for (std::size_t k = 0; k < groups; ++k) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < width; ++i) sum += values[k * width + i];
    put_le16(out + 2 * k, average_to_pcm16(sum / divisor));
  }
}

void mix_groups(const float* values, std::size_t groups, std::size_t group, std::uint8_t* out) {
  switch (group) {
    case 1:
      return mix_whole_groups<1>(values, groups, group, out);
    case 2:
      return mix_whole_groups<2>(values, groups, group, out);
    default:
      return mix_whole_groups<0>(values, groups, group, out);
  }
}

}  // namespace

std::uint32_t SoundSink::chunk_size_for(std::uint32_t sample_rate) {
  std::uint32_t frames = sample_rate * kMessageMilliseconds / 1000;
  if (frames < 1) frames = 1;
  return frames * 2;
}

SoundSink::SoundSink(std::uint16_t channel_count, std::uint32_t sample_rate, framework::ChannelRef sound_channel)
    : channel_count_(channel_count == 0 ? std::uint16_t{1} : channel_count),
      chunk_size_(chunk_size_for(sample_rate)),
      sound_channel_(std::move(sound_channel)) {
  pending_.reserve(chunk_size_);
}

void SoundSink::push(const audio::Packet& packet) {
  // Float samples are mixed where they lie; 16-bit ones are first scaled to floats by 2^-15
  // (exact in single precision).
  std::visit(
      [this](auto samples) {
        using Sample = typename decltype(samples)::value_type;
        if constexpr (std::is_same_v<std::remove_cv_t<Sample>, float>) {
          downmix_to_pcm16(samples.data(), samples.size());
        } else {
          scratch_.resize(samples.size());
          for (std::size_t i = 0; i < samples.size(); ++i) {
            scratch_[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
          }
          downmix_to_pcm16(scratch_.data(), scratch_.size());
        }
      },
      packet);
}

// Averages each group of channel-count values (the last group may be short) to one mono
// sample and appends its little-endian bytes to the pending message. A message that fills
// up is handed to the channel whole (moved, not copied) and a fresh one is started, so
// the bytes after it stay pending in order.
void SoundSink::downmix_to_pcm16(const float* values, std::size_t count) {
  const std::size_t group = channel_count_;
  std::size_t at = 0;
  while (at < count) {
    const std::size_t room = (chunk_size_ - pending_.size()) / 2;
    const std::size_t whole = std::min(room, (count - at) / group);
    const std::size_t start = pending_.size();
    if (whole > 0) {
      pending_.resize(start + 2 * whole);
      mix_groups(values + at, whole, group, pending_.data() + start);
      at += whole * group;
    } else {
      // The short last group of the packet: fewer than channel-count values.
      const std::size_t rest = count - at;
      float sum = 0.0f;
      for (std::size_t i = 0; i < rest; ++i) sum += values[at + i];
      pending_.resize(start + 2);
      put_le16(pending_.data() + start, average_to_pcm16(sum / static_cast<float>(rest)));
      at = count;
    }
    if (pending_.size() >= chunk_size_) {
      std::vector<std::uint8_t> message = std::move(pending_);
      pending_ = std::vector<std::uint8_t>();
      pending_.reserve(chunk_size_);
      // A failed send loses only this message; the sink carries on.
      if (sound_channel_) (void)sound_channel_->send(std::move(message));
    }
  }
}

}  // namespace velmo::hearing
