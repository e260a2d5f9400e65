#include "hearing/sound_sink.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace velmo::hearing {

namespace {

constexpr std::uint32_t kMessageMilliseconds = 20;

// Steps 4 to 6 of the down-mix for one group's average: clamp (NaN stays NaN), scale
// asymmetrically so that full scale maps to 32767 and -32768, then convert with
// truncation toward zero, NaN becoming 0.
std::int16_t average_to_pcm16(float average) {
  float clamped = average;
  if (clamped < -1.0f) clamped = -1.0f;
  if (clamped > 1.0f) clamped = 1.0f;
  float scaled = clamped < 0.0f ? clamped * 32768.0f : clamped * 32767.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled < -32768.0f) scaled = -32768.0f;
  if (scaled > 32767.0f) scaled = 32767.0f;
  return static_cast<std::int16_t>(scaled);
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
  // Step 1: the packet as 32-bit floats, 16-bit values scaled by 2^-15 (exact in single
  // precision), float values copied unchanged.
  scratch_.clear();
  std::visit(
      [this](auto samples) {
        using Sample = typename decltype(samples)::value_type;
        if constexpr (std::is_same_v<std::remove_cv_t<Sample>, float>) {
          scratch_.assign(samples.begin(), samples.end());
        } else {
          scratch_.resize(samples.size());
          for (std::size_t i = 0; i < samples.size(); ++i) {
            scratch_[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
          }
        }
      },
      packet);
  // Steps 2 to 4.
  downmix_to_pcm16();
}

// Averages each group of channel-count values (the last group may be short) to one mono
// sample and appends its little-endian bytes to the pending message. A message that fills
// up is handed to the channel whole (moved, not copied) and a fresh one is started, so
// the bytes after it stay pending in order.
void SoundSink::downmix_to_pcm16() {
  const std::size_t group = channel_count_;
  const std::size_t count = scratch_.size();
  for (std::size_t start = 0; start < count; start += group) {
    const std::size_t end = start + group < count ? start + group : count;
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += scratch_[i];
    const float average = sum / static_cast<float>(end - start);
    const auto value = static_cast<std::uint16_t>(average_to_pcm16(average));
    pending_.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    pending_.push_back(static_cast<std::uint8_t>(value >> 8));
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
