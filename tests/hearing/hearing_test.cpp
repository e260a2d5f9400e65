#include "hearing/hearing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hearing/controlled_capture.h"
#include "hearing/recording_channel.h"

namespace velmo::hearing {
namespace {

using testing::ControlledCapture;
using testing::RecordedChannel;
using testing::Script;

// One 20 ms message worth of 48000 Hz stereo float.
const std::vector<float> kOneMessage(960 * 2, 0.5f);
// The span is taken from kOneMessage during initialisation, so the vector must stay defined above
// it: objects at namespace scope in one file are initialised in order of definition.
const audio::Packet kPacket = std::span<const float>(kOneMessage);

class HearingTest : public ::testing::Test {
 protected:
  framework::Runtime runtime;
  // Must stay declared before `hearing`, which is constructed from it; members are initialised in
  // declaration order.
  std::shared_ptr<ControlledCapture> capture = std::make_shared<ControlledCapture>();
  Hearing hearing{capture};
};

TEST_F(HearingTest, StartReportsTheRateSendsSoundAndStopClosesTheChannel) {
  RecordedChannel recorded;
  const auto result = hearing.start(runtime, std::move(recorded.channel));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 48000u);
  EXPECT_TRUE(hearing.running());
  ASSERT_EQ(capture->streams().size(), 1u);
  auto stream = capture->streams()[0];

  EXPECT_TRUE(stream->deliver(kPacket));
  ASSERT_EQ(recorded.log->snapshot().size(), 1u);
  EXPECT_EQ(recorded.log->snapshot()[0].size(), 1920u);

  hearing.stop();
  EXPECT_FALSE(hearing.running());
  // The worker closes the capture on its own thread; the sink goes with it.
  ASSERT_TRUE(stream->wait_closed());
  EXPECT_TRUE(recorded.log->wait_closed());
  EXPECT_FALSE(stream->deliver(kPacket));

  hearing.stop();  // a second stop changes nothing
  EXPECT_FALSE(hearing.running());
  EXPECT_EQ(recorded.log->snapshot().size(), 1u);
}

TEST_F(HearingTest, StopWithoutAHearingDoesNothing) {
  hearing.stop();
  hearing.stop();
  EXPECT_FALSE(hearing.running());
  EXPECT_TRUE(capture->streams().empty());
}

TEST_F(HearingTest, EveryFailedStartLeavesIdleWithTheChannelClosedBeforeItReturns) {
  const struct {
    const char* name;
    Script script;
    bool stream_opened;
  } cases[] = {
      {"no default device", {.has_device = false}, false},
      {"mix format unreadable", {.mix_format_fails = true}, false},
      {"24-bit device", {.format = {2, 48000, audio::SampleType::unsupported}}, false},
      {"stream cannot be opened", {.open_fails = true}, false},
      {"start request fails", {.start_fails = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A running hearing first: a failed start must end it, not keep it.
    capture->set_script(Script{});
    RecordedChannel first;
    ASSERT_TRUE(hearing.start(runtime, std::move(first.channel)).has_value());
    auto first_stream = capture->streams().back();
    const auto streams_before = capture->streams().size();

    capture->set_script(c.script);
    RecordedChannel second;
    const auto result = hearing.start(runtime, std::move(second.channel));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "call_sound_unavailable");
    EXPECT_TRUE(second.log->is_closed()) << "the channel is released before the report is sent";
    EXPECT_FALSE(hearing.running());
    ASSERT_EQ(capture->streams().size(), streams_before + (c.stream_opened ? 1 : 0));
    if (c.stream_opened) {
      EXPECT_TRUE(capture->streams().back()->is_closed());
    }

    EXPECT_TRUE(first_stream->wait_closed());
    EXPECT_TRUE(first.log->wait_closed());
  }
}

TEST_F(HearingTest, ASecondStartReplacesTheFirst) {
  RecordedChannel first;
  ASSERT_TRUE(hearing.start(runtime, std::move(first.channel)).has_value());
  auto first_stream = capture->streams()[0];
  capture->set_script({.format = {1, 44100, audio::SampleType::int16}});

  RecordedChannel second;
  const auto result = hearing.start(runtime, std::move(second.channel));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 44100u);
  EXPECT_TRUE(hearing.running());
  ASSERT_TRUE(first_stream->wait_closed());
  EXPECT_TRUE(first.log->wait_closed());
  EXPECT_FALSE(first_stream->deliver(kPacket));

  auto second_stream = capture->streams()[1];
  const std::vector<std::int16_t> samples(882, -7);
  EXPECT_TRUE(second_stream->deliver(std::span<const std::int16_t>(samples)));
  EXPECT_EQ(second.log->snapshot().size(), 1u);
  EXPECT_FALSE(second.log->is_closed());
}

TEST_F(HearingTest, ACaptureErrorClosesTheChannelButTheHearingStaysUntilStopped) {
  RecordedChannel recorded;
  ASSERT_TRUE(hearing.start(runtime, std::move(recorded.channel)).has_value());
  auto stream = capture->streams()[0];
  stream->fail();
  EXPECT_TRUE(recorded.log->is_closed());
  EXPECT_TRUE(hearing.running());
  EXPECT_FALSE(stream->is_closed());

  hearing.stop();
  EXPECT_TRUE(stream->wait_closed());
  EXPECT_FALSE(hearing.running());
}

TEST_F(HearingTest, StartsAndStopsFromSeveralThreadsEndEveryHearing) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::shared_ptr<testing::ChannelLog>> logs[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &logs] {
      for (int round = 0; round < kRounds; ++round) {
        RecordedChannel recorded;
        logs[t].push_back(recorded.log);
        EXPECT_EQ(hearing.start(runtime, std::move(recorded.channel)).value_or(0), 48000u);
        if (round % 3 == t % 3) hearing.stop();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Each start ended the hearing before it, so after one last stop every capture closes
  // and every channel is released.
  hearing.stop();
  EXPECT_FALSE(hearing.running());
  ASSERT_EQ(capture->streams().size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& stream : capture->streams()) EXPECT_TRUE(stream->wait_closed());
  for (const auto& thread_logs : logs) {
    for (const auto& log : thread_logs) EXPECT_TRUE(log->wait_closed());
  }
}

TEST(HearingLifetime, DestroyingHearingStopsTheRunningHearing) {
  framework::Runtime runtime;
  auto capture = std::make_shared<ControlledCapture>();
  RecordedChannel recorded;
  {
    Hearing hearing(capture);
    ASSERT_TRUE(hearing.start(runtime, std::move(recorded.channel)).has_value());
  }
  ASSERT_EQ(capture->streams().size(), 1u);
  EXPECT_TRUE(capture->streams()[0]->wait_closed());
  EXPECT_TRUE(recorded.log->wait_closed());
}

}  // namespace
}  // namespace velmo::hearing
