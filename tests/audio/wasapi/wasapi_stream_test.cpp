// The capture stream's loop against small stand-ins for the audio client and its capture
// service: what Windows does when the device goes away (no packet event comes, and the next
// call fails with AUDCLNT_E_DEVICE_INVALIDATED) cannot be brought about under wine's sound
// driver, so the stand-ins play it. No stand-in ever signals the packet event: the loop
// finds every packet by asking between its bounded waits.
#include "audio/wasapi/wasapi_stream.h"

#include <audioclient.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "support/win32/com_object.h"

namespace velmo::audio::wasapi {
namespace {

using namespace std::chrono_literals;

// How long a test waits for the capture thread before it fails (never reached when the
// loop works).
constexpr auto kPatience = 30s;

// An initialised client: Start answers as it is told; the rest is not the loop's business.
class StandInClient final : public velmo::win32::ComObject<IAudioClient, __uuidof(IAudioClient)> {
 public:
  explicit StandInClient(HRESULT start_answer) : start_answer_(start_answer) {}
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX*,
                                       LPCGUID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Start() override { return start_answer_; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetService(REFIID, void**) override { return E_NOTIMPL; }

 private:
  HRESULT start_answer_;
};

struct StandInPacket {
  UINT32 frames;
  DWORD flags;
  std::vector<BYTE> bytes;
};

// A capture service that hands out its packets in order and then reports the device gone.
class StandInCapture final : public velmo::win32::ComObject<IAudioCaptureClient, __uuidof(IAudioCaptureClient)> {
 public:
  explicit StandInCapture(std::deque<StandInPacket> packets) : packets_(std::move(packets)) {}
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
    if (packets_.empty()) return AUDCLNT_E_DEVICE_INVALIDATED;
    *data = packets_.front().bytes.data();
    *frames = packets_.front().frames;
    *flags = packets_.front().flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override {
    packets_.pop_front();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    if (packets_.empty()) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = packets_.front().frames;
    return S_OK;
  }

 private:
  std::deque<StandInPacket> packets_;
};

// What the handlers saw, and when the data handler (the sink's stand-in) was destroyed.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<float>> packets;  // samples, int16 ones as their integer values
  std::vector<CaptureError> errors;
  bool sink_destroyed = false;

  bool wait_for_error() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return !errors.empty(); });
  }
};

struct Sink {
  explicit Sink(std::shared_ptr<Seen> log) : seen(std::move(log)) {}
  Sink(Sink&&) noexcept = default;
  Sink& operator=(Sink&&) = delete;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    if (!seen) return;
    std::lock_guard lock(seen->mutex);
    seen->sink_destroyed = true;
  }
  std::shared_ptr<Seen> seen;
};

std::unique_ptr<CaptureStream> stream_over(HRESULT start_answer, std::deque<StandInPacket> packets,
                                           const MixFormat& format, const std::shared_ptr<Seen>& seen) {
  InitialisedClient client{velmo::win32::ComPtr<IAudioClient>::adopt(new StandInClient(start_answer)),
                           velmo::win32::ComPtr<IAudioCaptureClient>::adopt(new StandInCapture(std::move(packets))),
                           velmo::win32::UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
  DataHandler on_data = [sink = Sink(seen)](const Packet& packet) {
    std::vector<float> samples;
    std::visit([&](const auto& span) { samples.assign(span.begin(), span.end()); }, packet);
    std::lock_guard lock(sink.seen->mutex);
    sink.seen->packets.push_back(std::move(samples));
  };
  ErrorHandler on_error = [seen](CaptureError error) {
    {
      std::lock_guard lock(seen->mutex);
      seen->errors.push_back(error);
    }
    seen->changed.notify_all();
  };
  return make_wasapi_stream(std::make_shared<MtaUsage>(), std::move(client), format, std::move(on_data),
                            std::move(on_error));
}

constexpr MixFormat kStereoInt16{2, 48000, SampleType::int16};
constexpr MixFormat kStereoFloat{2, 48000, SampleType::float32};

StandInPacket packet_of(UINT32 frames, DWORD flags, BYTE fill, const MixFormat& format) {
  const std::size_t sample_size = format.sample_type == SampleType::int16 ? 2 : 4;
  return {frames, flags, std::vector<BYTE>(frames * format.channel_count * sample_size, fill)};
}

TEST(WasapiStream, AFailingStartIsReportedOnceAndEndsTheCapture) {
  const struct {
    HRESULT answer;
    CaptureError expected;
  } cases[] = {{E_FAIL, CaptureError::capture_failed}, {AUDCLNT_E_DEVICE_INVALIDATED, CaptureError::device_gone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto seen = std::make_shared<Seen>();
    auto stream = stream_over(c.answer, {packet_of(480, 0, 1, kStereoInt16)}, kStereoInt16, seen);
    ASSERT_TRUE(stream->start().has_value());
    ASSERT_TRUE(seen->wait_for_error());
    stream->close();
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->errors, std::vector<CaptureError>{c.expected});
    EXPECT_TRUE(seen->packets.empty());
    EXPECT_TRUE(seen->sink_destroyed);
  }
}

// The packets before the loss arrive, the loss is reported once, and the capture thread has
// destroyed the sink by the time close returns.
TEST(WasapiStream, ADeviceLostMidStreamIsReportedOnceWithoutAPacketEvent) {
  auto seen = std::make_shared<Seen>();
  auto stream =
      stream_over(S_OK, {packet_of(480, 0, 1, kStereoInt16), packet_of(480, 0, 2, kStereoInt16)}, kStereoInt16, seen);
  ASSERT_TRUE(stream->start().has_value());
  ASSERT_TRUE(seen->wait_for_error());
  stream->close();
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->errors, std::vector<CaptureError>{CaptureError::device_gone});
  ASSERT_EQ(seen->packets.size(), 2u);
  EXPECT_EQ(seen->packets[0].size(), 960u);
  EXPECT_EQ(seen->packets[1][0], 514.0f);  // 0x0202
  EXPECT_TRUE(seen->sink_destroyed);
}

// A packet flagged silent may hold anything: zeros of its length are delivered; the packet
// after it is delivered as it is.
TEST(WasapiStream, SilentPacketsAreDeliveredAsZerosWhateverTheyHold) {
  for (const auto& format : {kStereoInt16, kStereoFloat}) {
    SCOPED_TRACE(static_cast<int>(format.sample_type));
    auto seen = std::make_shared<Seen>();
    auto stream = stream_over(
        S_OK, {packet_of(441, AUDCLNT_BUFFERFLAGS_SILENT, 0x5A, format), packet_of(10, 0, 0x11, format)}, format, seen);
    ASSERT_TRUE(stream->start().has_value());
    ASSERT_TRUE(seen->wait_for_error());
    stream->close();
    std::lock_guard lock(seen->mutex);
    ASSERT_EQ(seen->packets.size(), 2u);
    EXPECT_EQ(seen->packets[0], std::vector<float>(882, 0.0f));
    ASSERT_EQ(seen->packets[1].size(), 20u);
    EXPECT_NE(seen->packets[1][0], 0.0f);
  }
}

}  // namespace
}  // namespace velmo::audio::wasapi
