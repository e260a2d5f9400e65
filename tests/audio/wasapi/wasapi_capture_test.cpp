// Runs under wine against a PulseAudio server of the test's own (with_sound_server.sh):
// a null sink is the default output and its monitor the default input. Wine has no
// loopback capture, so the capture path (formats, packets, device loss) is exercised on
// the default input, which hears whatever is played to the default output; the output
// side is checked as far as its mix format.
#include "audio/wasapi/wasapi_capture.h"

#include <audioclient.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/capture_recorder.h"
#include "support/win32/com_ptr.h"

namespace velmo::audio::wasapi {
namespace {

using namespace std::chrono_literals;
using velmo::win32::ComPtr;
using velmo::win32::CoTaskMemPtr;

// The null sink the runner script loads.
constexpr MixFormat kSinkFormat{2, 48000, SampleType::float32};

using velmo::testing::CaptureRecord;
using velmo::testing::recording_data_handler;
using velmo::testing::recording_error_handler;

// Plays a 1 kHz tone at half scale to the default output, in its mix format, until it goes.
class TonePlayer {
 public:
  TonePlayer() {
    // Started in the constructor's body, after all members are initialised, because play() uses
    // stop_ and failed_, which are declared after thread_.
    thread_ = std::thread([this] { play(); });
  }
  ~TonePlayer() {
    // The flag must be set before the join, since the loop in render() ends only on it or on a
    // failed call.
    stop_ = true;
    thread_.join();
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  [[nodiscard]] bool failed() const { return failed_; }

 private:
  void play() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // render() is a function of its own so that its COM pointers are released on return, before
    // CoUninitialize ends COM on this thread.
    failed_ = !render();
    CoUninitialize();
  }

  bool render() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.put_void())) ||
        FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()))) {
      return false;
    }
    WAVEFORMATEX* raw = nullptr;
    if (FAILED(client->GetMixFormat(&raw))) return false;
    CoTaskMemPtr<WAVEFORMATEX> format(raw);
    if (format->wBitsPerSample != 32) return false;  // the runner's sink plays float
    // The duration is in units of 100 ns, so 1000000 asks for 100 ms. With no flags set there is
    // no event to wait for, and the loop below polls instead.
    if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000, 0, format.get(), nullptr)) ||
        FAILED(client->GetService(__uuidof(IAudioRenderClient), render.put_void()))) {
      return false;
    }
    UINT32 buffer_frames = 0;
    if (FAILED(client->GetBufferSize(&buffer_frames)) || FAILED(client->Start())) return false;
    const unsigned channels = format->nChannels;
    // Phase advance per frame: at 48000 Hz about 0.131 radians, or 48 frames for each cycle of the
    // tone.
    const double step = 2 * 3.14159265358979 * 1000.0 / format->nSamplesPerSec;
    double phase = 0;
    while (!stop_) {
      UINT32 padding = 0;
      if (FAILED(client->GetCurrentPadding(&padding))) return false;
      // Padding is what is still queued, so this fills just the free part of the buffer. The phase
      // moves on only with frames written, which keeps the tone continuous from one refill to the
      // next.
      const UINT32 frames = buffer_frames - padding;
      BYTE* data = nullptr;
      if (frames > 0 && SUCCEEDED(render->GetBuffer(frames, &data))) {
        auto* samples = reinterpret_cast<float*>(data);
        for (UINT32 frame = 0; frame < frames; ++frame, phase += step) {
          for (unsigned channel = 0; channel < channels; ++channel) {
            samples[frame * channels + channel] = static_cast<float>(0.5 * std::sin(phase));
          }
        }
        render->ReleaseBuffer(frames, 0);
      }
      // 10 ms is a tenth of the buffer length asked for, so a refill comes well before the queue
      // runs dry.
      Sleep(10);
    }
    client->Stop();
    return true;
  }

  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> failed_ = false;
};

// Runs a program of the sound server's tools (pactl) from inside wine; true on status 0.
bool run_sound_server_tool(const std::wstring& command_line) {
  // CreateProcessW may write into the command line, so it gets a modifiable copy.
  std::wstring command = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

struct Opened {
  std::unique_ptr<CaptureDevice> device;
  MixFormat format;
};

Opened default_input() {
  auto device = make_wasapi_capture(CaptureEndpoint::default_input)->default_output_device();
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. On failure the device is null, which callers must check before they use it.
  EXPECT_TRUE(device.has_value());
  if (!device) return {};
  auto format = (*device)->mix_format();
  EXPECT_TRUE(format.has_value());
  if (!format) return {};
  return {std::move(*device), *format};
}

TEST(WasapiCapture, DefaultOutputDeviceReportsTheMixFormatItPlays) {
  auto device = make_wasapi_capture(CaptureEndpoint::output_loopback)->default_output_device();
  ASSERT_TRUE(device.has_value());
  auto format = (*device)->mix_format();
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(*format, kSinkFormat);
}

TEST(WasapiCapture, CapturesWhatIsPlayedOnOneThreadInTheMixFormat) {
  auto input = default_input();
  ASSERT_TRUE(input.device);
  ASSERT_EQ(input.format, kSinkFormat);
  auto capture = std::make_shared<CaptureRecord>();
  auto stream = input.device->open_capture_stream(input.format, recording_data_handler(capture),
                                                  recording_error_handler(capture));
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());
  {
    TonePlayer tone;
    EXPECT_TRUE(capture->wait([&] { return capture->loudest > 0.25f || tone.failed(); }));
    EXPECT_FALSE(tone.failed());
  }
  (*stream)->close();
  std::lock_guard lock(capture->mutex);
  EXPECT_GT(capture->loudest, 0.25f);
  EXPECT_LT(capture->loudest, 0.75f);
  EXPECT_EQ(capture->sample_count() % input.format.channel_count, 0u);
  EXPECT_FALSE(capture->more_than_one_thread);
  EXPECT_NE(capture->capture_thread, std::this_thread::get_id());
  EXPECT_TRUE(capture->errors.empty());
  // Closing waited for the capture thread, which destroyed the handler.
  EXPECT_TRUE(capture->data_handler_destroyed);
  EXPECT_EQ(capture->destroyed_on, capture->capture_thread);
}

TEST(WasapiCapture, OpenIsRefusedInAnyFormatButTheMixFormat) {
  auto input = default_input();
  ASSERT_TRUE(input.device);
  const MixFormat refused[] = {
      {kSinkFormat.channel_count, 44100, kSinkFormat.sample_type},
      {kSinkFormat.channel_count, kSinkFormat.sample_rate, SampleType::int16},
      {kSinkFormat.channel_count, kSinkFormat.sample_rate, SampleType::unsupported},
      {0, kSinkFormat.sample_rate, kSinkFormat.sample_type},
  };
  for (const auto& format : refused) {
    SCOPED_TRACE(::testing::Message() << format.channel_count << " channels at " << format.sample_rate << ", type "
                                      << static_cast<int>(format.sample_type));
    auto capture = std::make_shared<CaptureRecord>();
    auto stream =
        input.device->open_capture_stream(format, recording_data_handler(capture), recording_error_handler(capture));
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error(), CaptureError::unsupported_format);
    // Both handlers were destroyed with the refusal.
    EXPECT_EQ(capture.use_count(), 1);
  }
}

TEST(WasapiCapture, ClosingAStreamThatNeverStartedDestroysTheHandlersAtOnce) {
  auto input = default_input();
  ASSERT_TRUE(input.device);
  auto capture = std::make_shared<CaptureRecord>();
  auto stream = input.device->open_capture_stream(input.format, recording_data_handler(capture),
                                                  recording_error_handler(capture));
  ASSERT_TRUE(stream.has_value());
  // The stream outlives its device.
  input.device.reset();
  (*stream)->close();
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_EQ(capture->destroyed_on, std::this_thread::get_id());
  (*stream)->close();
  EXPECT_FALSE((*stream)->start().has_value());
}

// Wine's sound driver lets a stream whose device went away fall silent without failing a
// call, so the error handler's part (device_gone, once) is left to Windows; what every
// system must do is end such a capture cleanly when it is closed.
TEST(WasapiCapture, ClosingACaptureWhoseDeviceWentAwayEndsIt) {
  auto input = default_input();
  ASSERT_TRUE(input.device);
  auto capture = std::make_shared<CaptureRecord>();
  auto stream = input.device->open_capture_stream(input.format, recording_data_handler(capture),
                                                  recording_error_handler(capture));
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());
  ASSERT_TRUE(capture->wait([&] { return capture->sample_count() > 0; }));
  ASSERT_TRUE(run_sound_server_tool(L"/usr/bin/pactl unload-module module-null-sink"));
  (*stream)->close();
  std::lock_guard lock(capture->mutex);
  EXPECT_LE(capture->errors.size(), 1u);
  for (const auto error : capture->errors) EXPECT_EQ(error, CaptureError::device_gone);
  EXPECT_EQ(capture->data_after_error, 0);
  EXPECT_TRUE(capture->data_handler_destroyed);
  EXPECT_EQ(capture->destroyed_on, capture->capture_thread);
}

}  // namespace
}  // namespace velmo::audio::wasapi
