/*
 * Checks how SoundSink turns captured packets into fixed-size messages of mono 16-bit sound: the
 * message size for a rate, the sample conversion and downmix, the bytes carried between packets
 * and the allocations per message. Packets are pushed on the test's thread and the messages are
 * read back from the channel's log. The sink takes over the channel, so destroying the sink is
 * what closes the log. To count allocations, the file replaces the global operator new and delete
 * for the whole test program.
 */
#include "hearing/sound_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>
#include <string>
#include <variant>

#include "hearing/recording_channel.h"

// Allocation counting for the tests that check the sink's steady state: only the thread
// that switches it on is counted.
namespace {
// Both counters are per thread, so allocations made by other threads of the test program cannot
// disturb the count.
thread_local bool count_allocations = false;
thread_local std::size_t allocations = 0;
}  // namespace

// The replacement pair is malloc and free on purpose; GCC cannot tell once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (count_allocations) ++allocations;
  // `malloc(0)` may return null, which would look like exhausted memory here, while operator new
  // has to return a usable pointer even for size 0. One byte is requested instead.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
// Compilers may call this sized form instead of the plain one, so both have to give the memory
// back to `free`, matching the `malloc` above.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace velmo::hearing {
namespace {

using testing::RecordedChannel;

std::vector<std::uint8_t> concatenated(const std::vector<std::vector<std::uint8_t>>& messages) {
  std::vector<std::uint8_t> all;
  for (const auto& message : messages) all.insert(all.end(), message.begin(), message.end());
  return all;
}

// Little-endian bytes of mono 16-bit samples.
std::vector<std::uint8_t> pcm_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t sample : samples) {
    // Going through the unsigned type makes the shift yield the plain high byte. For -24576 the
    // value is 0xA000, giving the bytes 0x00, 0xA0.
    const auto value = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

TEST(SoundSink, ChunkSizeIsTwentyMillisecondsOfMonoSixteenBit) {
  const struct {
    std::uint32_t rate;
    std::uint32_t bytes;
  } cases[] = {{8000, 320},    {16000, 640}, {22050, 882}, {44100, 1764}, {48000, 1920}, {96000, 3840},
               {192000, 7680}, {99, 2},      {1, 2},       {0, 2},        {100, 4},      {11025, 440}};
  // The expected sizes are the whole samples in a fiftieth of a second, at least one, times 2
  // bytes. Rate 11025 gives 220 samples (220.5 cut) and 440 bytes; rates 99, 1 and 0 all end at
  // the minimum of 2 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    EXPECT_EQ(SoundSink::chunk_size_for(c.rate), c.bytes);
  }
}

TEST(SoundSink, ConvertsAndDownmixesEachGroupToOneSample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Positive averages scale by 32767 and negative ones by 32768, cut toward zero. (0.5, 0.25)
  // averages 0.375, becomes 12287 or 0x2FFF, and is sent as 0xFF, 0x2F; the negated pair gives
  // -12288, sent as 0x00, 0xD0. By the same rule a 16-bit 16384 comes out as 16383, while negative
  // 16-bit samples keep their value. A short last group is averaged over the samples it has, so a
  // lone 0.5 stays 0.5.
  const struct {
    const char* name;
    std::uint16_t channels;
    std::variant<std::vector<float>, std::vector<std::int16_t>> samples;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"stereo float (0.5, 0.25)", 2, std::vector<float>{0.5f, 0.25f}, {0xFF, 0x2F}},
      {"stereo float (-0.5, -0.25)", 2, std::vector<float>{-0.5f, -0.25f}, {0x00, 0xD0}},
      {"stereo float (1, 1)", 2, std::vector<float>{1.0f, 1.0f}, {0xFF, 0x7F}},
      {"stereo float (-1, -1)", 2, std::vector<float>{-1.0f, -1.0f}, {0x00, 0x80}},
      {"stereo float (2, 2) clamps", 2, std::vector<float>{2.0f, 2.0f}, {0xFF, 0x7F}},
      {"stereo float (-3, -3) clamps", 2, std::vector<float>{-3.0f, -3.0f}, {0x00, 0x80}},
      {"stereo float with a NaN", 2, std::vector<float>{nan, 0.5f}, {0x00, 0x00}},
      {"stereo float (inf, -inf) is NaN", 2, std::vector<float>{inf, -inf}, {0x00, 0x00}},
      {"mono float +inf clamps", 1, std::vector<float>{inf}, {0xFF, 0x7F}},
      {"mono float truncates toward zero", 1, std::vector<float>{-0.00002f, 0.00002f}, {0x00, 0x00, 0x00, 0x00}},
      {"mono 16-bit 32767", 1, std::vector<std::int16_t>{32767}, pcm_bytes({32766})},
      {"mono 16-bit 16384", 1, std::vector<std::int16_t>{16384}, pcm_bytes({16383})},
      {"mono 16-bit 1", 1, std::vector<std::int16_t>{1}, pcm_bytes({0})},
      {"mono 16-bit negatives unchanged", 1, std::vector<std::int16_t>{-1, -12345, -32768},
       pcm_bytes({-1, -12345, -32768})},
      {"stereo 16-bit averages", 2, std::vector<std::int16_t>{-32768, -16384}, pcm_bytes({-24576})},
      {"stereo float odd count: short last group", 2, std::vector<float>{0.5f, 0.5f, 0.5f}, {0xFF, 0x3F, 0xFF, 0x3F}},
      {"channel count 0 is mono", 0, std::vector<float>{0.5f, -0.5f}, {0xFF, 0x3F, 0x00, 0xC0}},
      {"empty packet", 2, std::vector<float>{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedChannel recorded;
    {
      // Below 100 Hz a message is one sample, so every output sample is sent at once.
      SoundSink sink(c.channels, 50, std::move(recorded.channel));
      // The visitor is instantiated for both vector types, so one table exercises the float and
      // the 16-bit `push`.
      std::visit([&](const auto& values) { sink.push(std::span(values.data(), values.size())); }, c.samples);
    }
    const auto messages = recorded.log->snapshot();
    for (const auto& message : messages) EXPECT_EQ(message.size(), 2u);
    EXPECT_EQ(concatenated(messages), c.bytes);
  }
}

TEST(SoundSink, CarriesPendingBytesAcrossPacketsAndDropsThePartialChunkAtDestruction) {
  // Mono 16-bit negative values pass through unchanged, so the output is the input
  // stream itself; 8000 Hz makes a message of 160 samples.
  RecordedChannel recorded;
  std::vector<std::int16_t> stream(700);
  // Fills the values -1000 to -301, all negative and all different, so a lost, repeated or
  // reordered sample would show in the comparison.
  std::iota(stream.begin(), stream.end(), std::int16_t{-1000});
  auto sink = std::make_unique<SoundSink>(1, 8000, std::move(recorded.channel));
  ASSERT_EQ(sink->chunk_size(), 320u);

  const std::span<const std::int16_t> all(stream);
  sink->push(all.subspan(0, 100));
  EXPECT_EQ(recorded.log->snapshot().size(), 0u) << "a packet shorter than one chunk sends nothing";
  // 200 samples have now arrived: 160 leave as one message and 40 stay pending.
  sink->push(all.subspan(100, 100));
  EXPECT_EQ(recorded.log->snapshot().size(), 1u);
  // The 40 pending samples and these 500 make 540, which is three messages of 160 and 60 left
  // over.
  sink->push(all.subspan(200, 500));  // completes three more chunks in one packet
  EXPECT_EQ(recorded.log->snapshot().size(), 4u);
  EXPECT_FALSE(recorded.log->is_closed());

  sink.reset();
  EXPECT_TRUE(recorded.log->is_closed());
  const auto messages = recorded.log->snapshot();
  ASSERT_EQ(messages.size(), 4u) << "the last 60 samples are never sent";
  for (const auto& message : messages) EXPECT_EQ(message.size(), 320u);
  // Four messages of 160 samples cover exactly the first 640 of the input.
  EXPECT_EQ(concatenated(messages), pcm_bytes({stream.begin(), stream.begin() + 640}));
}

TEST(SoundSink, FloatStereoAt48kHzSendsWholeMessagesWithoutAllocatingPerPacket) {
  RecordedChannel recorded;
  // Reserves the log's outer vector up front, so that its growth on `push_back` is not counted as
  // an allocation of the sink.
  recorded.log->messages.reserve(64);
  SoundSink sink(2, 48000, std::move(recorded.channel));
  std::vector<float> packet(480 * 2, 0.25f);  // 10 ms
  sink.push(std::span<const float>(packet));  // warms the scratch up

  allocations = 0;
  count_allocations = true;
  // Each packet gives 480 mono samples, 960 bytes, or half a message. With the warm-up push there
  // are 20 packets, hence 10 messages, and all ten are completed inside the counted loop.
  for (int i = 0; i < 19; ++i) sink.push(std::span<const float>(packet));
  // Counting has to stop before `snapshot()`, which copies every message and would add its own
  // allocations.
  count_allocations = false;

  const auto messages = recorded.log->snapshot();
  ASSERT_EQ(messages.size(), 10u);
  for (const auto& message : messages) ASSERT_EQ(message.size(), 1920u);
  // One allocation per message sent (the next message's buffer); none for the packets
  // that only fill the pending message, and none to copy a payload.
  EXPECT_EQ(allocations, messages.size());
}

}  // namespace
}  // namespace velmo::hearing
