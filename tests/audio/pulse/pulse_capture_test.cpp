#include "audio/pulse/pulse_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_server.h"
#include "support/capture_recorder.h"

namespace velmo::audio::pulse {
namespace {

using testing::PulseServer;
using namespace std::chrono_literals;

using velmo::testing::CaptureRecord;
using velmo::testing::recording_data_handler;
using velmo::testing::recording_error_handler;

// A signal no silence or mixing artefact can fake: distinct non-zero values per frame,
// the right channel the negated left.
template <class Sample>
std::vector<Sample> known_signal(std::size_t frames, unsigned channels) {
  std::vector<Sample> samples;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Runs from 1 to 4000 and then starts over, so a value identifies its frame only within one
    // period of 4000 frames.
    const int step = static_cast<int>(frame % 4000) + 1;
    for (unsigned channel = 0; channel < channels; ++channel) {
      const int sign = channel % 2 == 0 ? 1 : -1;
      if constexpr (std::is_same_v<Sample, float>) {
        // Dividing by a power of two is exact in float, and the largest value is 4000 / 8192,
        // about 0.49, so nothing is rounded or clipped.
        samples.push_back(static_cast<float>(sign * step) / 8192.0f);
      } else {
        // The largest magnitude is 4000 * 4 = 16000, well inside the 16-bit range.
        samples.push_back(static_cast<std::int16_t>(sign * step * 4));
      }
    }
  }
  return samples;
}

// Whether `signal` came out of `captured` (from `from` on) unchanged. The server may cut
// the first milliseconds of a playback that starts on an idle sink (it rewinds the
// sink), so the comparison starts where the captured signal starts: at its first
// non-zero sample, which the signal's distinct values place. At least the second half of
// the signal, and everything from the starting point on, must match exactly.
template <class Sample>
bool arrived_unchanged(const std::vector<Sample>& captured, std::size_t from, const std::vector<Sample>& signal) {
  std::size_t first = from;
  while (first < captured.size() && captured[first] == 0) ++first;
  // Nothing but silence arrived.
  if (first == captured.size()) return false;
  // Looks for the place in the signal where the capture begins. With two float channels, a first
  // sample of -5/8192 is the right channel of frame 4, so the offset is 4 * 2 + 1 = 9 and
  // everything from signal[9] on must follow. If more than half of the signal was cut, no offset
  // fits and the result is false.
  for (std::size_t offset = 0; offset < signal.size() / 2; ++offset) {
    if (signal[offset] != captured[first]) continue;
    const std::size_t rest = signal.size() - offset;
    // The length is checked first because this form of std::equal would read past the end of a
    // shorter capture. Samples after the signal's tail are ignored.
    return captured.size() - first >= rest && std::equal(signal.begin() + static_cast<long>(offset), signal.end(),
                                                         captured.begin() + static_cast<long>(first));
  }
  return false;
}

template <class Sample>
std::vector<Sample>& samples_of(CaptureRecord& log) {
  if constexpr (std::is_same_v<Sample, float>) {
    return log.float_samples;
  } else {
    return log.int16_samples;
  }
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
  // server.
  void SetUp() override { ASSERT_TRUE(server.running()) << "the private PulseAudio server did not come up"; }

  // The file has no header and holds the samples in memory layout, so format, rate and channels
  // must describe Sample exactly; a mismatch would make the server convert or misread the signal.
  template <class Sample>
  bool play(const std::vector<Sample>& samples, const char* format, unsigned rate, unsigned channels,
            const std::string& sink = "velmo_test") {
    const auto path = server.folder() / "signal.raw";
    {
      // The inner scope closes the file, and so writes out its buffer, before pacat opens it.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    }
    return server.run_client({"pacat", "--playback", "--raw", "--device=" + sink, std::string("--format=") + format,
                              "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
                              path.string()});
  }

  // Plays `signal` into `sink` once capture is running (the first packet has arrived) and
  // reports whether it then came out of the capture whole and unchanged.
  template <class Sample>
  bool played_signal_arrives(CaptureRecord& log, const std::vector<Sample>& signal, const char* format, unsigned rate,
                             const std::string& sink) {
    if (!log.wait([&] { return !samples_of<Sample>(log).empty(); })) return false;
    std::size_t before = 0;
    {
      std::lock_guard lock(log.mutex);
      before = samples_of<Sample>(log).size();
    }
    if (!play(signal, format, rate, 2, sink)) return false;
    // A monitor keeps delivering (silence too) while its sink runs, so waiting for a
    // fifth of a second more than the signal's length covers the signal's tail.
    const std::size_t enough = before + signal.size() + rate * 2 / 5;
    if (!log.wait([&] { return samples_of<Sample>(log).size() >= enough; })) return false;
    std::lock_guard lock(log.mutex);
    return arrived_unchanged(samples_of<Sample>(log), before, signal);
  }

  PulseServer server{"sink_name=velmo_test format=float32le rate=48000 channels=2"};
  CaptureComponentRef capture = make_pulse_capture({"Capture test", "Test stream"});
};

// Each row gets its own null sink, made the default before the device is asked for. Formats other
// than little-endian float32 and int16 must still report their channels and rate, but as
// unsupported, and opening a stream with them must fail.
TEST_F(PulseCaptureTest, MixFormatIsTheDefaultSinksSampleSpec) {
  const struct {
    const char* format;
    unsigned rate;
    unsigned channels;
    MixFormat expected;
  } cases[] = {
      {"float32le", 48000, 2, {2, 48000, SampleType::float32}},
      {"s16le", 44100, 2, {2, 44100, SampleType::int16}},
      {"s16le", 16000, 1, {1, 16000, SampleType::int16}},
      {"float32le", 96000, 6, {6, 96000, SampleType::float32}},
      {"s24le", 48000, 2, {2, 48000, SampleType::unsupported}},
      {"s24-32le", 48000, 2, {2, 48000, SampleType::unsupported}},
      {"s32le", 48000, 2, {2, 48000, SampleType::unsupported}},
      {"u8", 8000, 1, {1, 8000, SampleType::unsupported}},
      {"s16be", 44100, 2, {2, 44100, SampleType::unsupported}},
      {"float32be", 48000, 2, {2, 48000, SampleType::unsupported}},
      {"alaw", 8000, 1, {1, 8000, SampleType::unsupported}},
      {"ulaw", 8000, 1, {1, 8000, SampleType::unsupported}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each row keeps the sinks apart: case_0, case_1 and so on.
    const std::string name = "case_" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
    const auto module = server.load_null_sink(name, c.format, c.rate, c.channels);
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(server.set_default_sink(name));
    auto device = capture->default_output_device();
    ASSERT_TRUE(device.has_value());
    auto format = (*device)->mix_format();
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, c.expected);
    if (c.expected.sample_type == SampleType::unsupported) {
      auto stream = (*device)->open_capture_stream(
          *format, [](const Packet&) {}, [](CaptureError) {});
      ASSERT_FALSE(stream.has_value());
      EXPECT_EQ(stream.error(), CaptureError::unsupported_format);
    }
    // Assigning an error releases the device while its sink still exists.
    device = Unexpected(CaptureError::no_device);
    EXPECT_TRUE(server.unload_module(module));
  }
}

TEST_F(PulseCaptureTest, NoDefaultSinkAndNoServerAreErrors) {
  // The fixture's sink is the only one loaded here, so the server is left running without an
  // output.
  ASSERT_TRUE(server.unload_module(server.default_sink_module()));
  auto device = capture->default_output_device();
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), CaptureError::no_device);

  // Points clients at a socket that does not exist; the last argument replaces a value already
  // set. The same capture object must now answer no_server instead of no_device, so it has to
  // notice the change on its next call.
  setenv("PULSE_SERVER", ("unix:" + (server.folder() / "no-such-socket").string()).c_str(), 1);
  device = capture->default_output_device();
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), CaptureError::no_server);
}

TEST_F(PulseCaptureTest, CapturesWhatIsPlayedIntoTheSinkExactlyOnOneThread) {
  const struct {
    const char* name;
    const char* format;
    unsigned rate;
  } cases[] = {{"float32le", "float32le", 48000}, {"s16le", "s16le", 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sink = std::string("play_") + c.name;
    const auto module = server.load_null_sink(sink, c.format, c.rate, 2);
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(server.set_default_sink(sink));
    auto device = capture->default_output_device();
    ASSERT_TRUE(device.has_value());
    const auto format = (*device)->mix_format();
    ASSERT_TRUE(format.has_value());

    auto log = std::make_shared<CaptureRecord>();
    auto stream = (*device)->open_capture_stream(*format, recording_data_handler(log), recording_error_handler(log));
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*stream)->start().has_value());

    const bool arrived =
        format->sample_type == SampleType::float32
            ? played_signal_arrives(*log, known_signal<float>(c.rate / 2, 2), c.format, c.rate, sink)
            : played_signal_arrives(*log, known_signal<std::int16_t>(c.rate / 2, 2), c.format, c.rate, sink);
    EXPECT_TRUE(arrived) << "the played signal did not arrive whole and unchanged";

    (*stream)->close();
    std::lock_guard lock(log->mutex);
    EXPECT_FALSE(log->more_than_one_thread);
    EXPECT_NE(log->capture_thread, std::this_thread::get_id());
    EXPECT_TRUE(log->data_handler_destroyed) << "close returns only after the data handler is gone";
    EXPECT_EQ(log->destroyed_on, log->capture_thread) << "the capture thread destroys its handler";
    EXPECT_EQ(log->errors.size(), 0u);
  }
}

TEST_F(PulseCaptureTest, TheServerListsTheStreamUnderTheGivenNames) {
  auto device = capture->default_output_device();
  ASSERT_TRUE(device.has_value());
  auto log = std::make_shared<CaptureRecord>();
  auto stream = (*device)->open_capture_stream(*(*device)->mix_format(), recording_data_handler(log),
                                               recording_error_handler(log));
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());
  const std::string listed = server.pactl_output({"list", "source-outputs"});
  EXPECT_NE(listed.find("application.name = \"Capture test\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("media.name = \"Test stream\""), std::string::npos) << listed;
  (*stream)->close();
}

TEST_F(PulseCaptureTest, UnloadingTheSinkCallsTheErrorHandlerOnceAndEndsCapture) {
  auto device = capture->default_output_device();
  ASSERT_TRUE(device.has_value());
  const auto format = (*device)->mix_format();
  ASSERT_TRUE(format.has_value());
  auto log = std::make_shared<CaptureRecord>();
  auto stream = (*device)->open_capture_stream(*format, recording_data_handler(log), recording_error_handler(log));
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());

  ASSERT_TRUE(server.unload_module(server.default_sink_module()));
  EXPECT_TRUE(log->wait([&] { return !log->errors.empty() && log->data_handler_destroyed; }));
  (*stream)->close();
  (*stream)->close();
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->errors.size(), 1u);
}

TEST_F(PulseCaptureTest, TheStreamStaysOnItsSinkWhenTheDefaultChanges) {
  auto device = capture->default_output_device();
  ASSERT_TRUE(device.has_value());
  const auto format = (*device)->mix_format();
  ASSERT_TRUE(format.has_value());
  auto log = std::make_shared<CaptureRecord>();
  auto stream = (*device)->open_capture_stream(*format, recording_data_handler(log), recording_error_handler(log));
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());

  ASSERT_FALSE(server.load_null_sink("other", "float32le", 48000, 2).empty());
  ASSERT_TRUE(server.set_default_sink("other"));
  EXPECT_TRUE(played_signal_arrives(*log, known_signal<float>(4800, 2), "float32le", 48000, "velmo_test"));
  (*stream)->close();
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->errors.size(), 0u);
}

TEST_F(PulseCaptureTest, ClosingANeverStartedStreamDestroysTheHandlers) {
  auto device = capture->default_output_device();
  ASSERT_TRUE(device.has_value());
  auto log = std::make_shared<CaptureRecord>();
  auto stream = (*device)->open_capture_stream(*(*device)->mix_format(), recording_data_handler(log),
                                               recording_error_handler(log));
  ASSERT_TRUE(stream.has_value());
  device = Unexpected(CaptureError::no_device);  // the stream may outlive its device
  stream->reset();
  std::lock_guard lock(log->mutex);
  EXPECT_TRUE(log->data_handler_destroyed);
  EXPECT_EQ(log->errors.size(), 0u);
}

}  // namespace
}  // namespace velmo::audio::pulse
