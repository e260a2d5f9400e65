// SoundSink::push for 32-bit float and signed 16-bit stereo at 480-frame packets, and a
// plain memcpy of the same packet as the ceiling. Each reports input samples per second
// ("items_per_second"); the ratio of a push to its memcpy is the sink's cost per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hearing/sound_sink.h"

namespace {

constexpr std::size_t kFrames = 480;
constexpr std::size_t kChannels = 2;

// A channel that takes each message and lets it go, as a page that keeps up would.
class DiscardingChannel final : public velmo::framework::Channel {
 public:
  DiscardingChannel() : Channel(1) {}

 private:
  bool do_send(std::vector<std::uint8_t>&& payload) override {
    benchmark::DoNotOptimize(payload.data());
    return true;
  }
};

template <class Sample>
std::vector<Sample> packet() {
  std::vector<Sample> samples(kFrames * kChannels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if constexpr (std::is_same_v<Sample, float>) {
      samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    } else {
      samples[i] = static_cast<std::int16_t>((i * 331) % 65536 - 32768);
    }
  }
  return samples;
}

template <class Sample>
void push(benchmark::State& state) {
  const auto samples = packet<Sample>();
  velmo::hearing::SoundSink sink(kChannels, 48000, std::make_shared<DiscardingChannel>());
  for (auto _ : state) {
    sink.push(std::span<const Sample>(samples));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(Sample)));
}

template <class Sample>
void copy(benchmark::State& state) {
  const auto samples = packet<Sample>();
  std::vector<Sample> target(samples.size());
  for (auto _ : state) {
    std::memcpy(target.data(), samples.data(), samples.size() * sizeof(Sample));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(Sample)));
}

void push_float32_stereo(benchmark::State& state) { push<float>(state); }
void memcpy_float32_stereo(benchmark::State& state) { copy<float>(state); }
void push_int16_stereo(benchmark::State& state) { push<std::int16_t>(state); }
void memcpy_int16_stereo(benchmark::State& state) { copy<std::int16_t>(state); }

BENCHMARK(push_float32_stereo);
BENCHMARK(memcpy_float32_stereo);
BENCHMARK(push_int16_stereo);
BENCHMARK(memcpy_int16_stereo);

}  // namespace

BENCHMARK_MAIN();
