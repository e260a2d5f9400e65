// SoundSink: turns captured packets into the sound messages the device app receives on
// its `onSound` channel: mono signed 16-bit little-endian PCM at the capture's rate, in
// messages of 20 ms each (the sample count rounded down; every message the same size).
//
// Threading: one sink per hearing; `push` is called only from the capture thread, one
// packet at a time, so the sink takes no lock. It may be destroyed on any one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/sample_format.h"
#include "framework/channel.h"

namespace velmo::hearing {

class SoundSink {
 public:
  // `channel_count` 0 is treated as 1. Only the message size is derived from the rate.
  SoundSink(std::uint16_t channel_count, std::uint32_t sample_rate, framework::ChannelRef sound_channel);
  SoundSink(SoundSink&&) noexcept = default;
  SoundSink& operator=(SoundSink&&) noexcept = default;
  SoundSink(const SoundSink&) = delete;
  SoundSink& operator=(const SoundSink&) = delete;
  // Drops the pending remainder (less than one message) and releases the channel.
  ~SoundSink() = default;

  // Converts one packet of interleaved samples and sends every message it completes, in
  // order, before it returns. An empty packet sends nothing.
  void push(const audio::Packet& packet);

  // Bytes per message for a capture rate: 20 ms of mono 16-bit samples, at least one.
  [[nodiscard]] static std::uint32_t chunk_size_for(std::uint32_t sample_rate);
  [[nodiscard]] std::uint32_t chunk_size() const { return chunk_size_; }

 private:
  void downmix_to_pcm16(const float* values, std::size_t count);

  std::uint16_t channel_count_;
  std::uint32_t chunk_size_;
  std::vector<float> scratch_;         // a 16-bit packet as float; grows, never shrinks
  std::vector<std::uint8_t> pending_;  // the message being filled; always < chunk size between packets
  framework::ChannelRef sound_channel_;
};

}  // namespace velmo::hearing
