#include "audio/wasapi/wasapi_stream.h"

#include <avrt.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::audio::wasapi {

namespace {

struct Handlers {
  DataHandler on_data;
  ErrorHandler on_error;
};

// How long the capture thread waits for a packet before it asks the stream itself. A device
// that went away signals no packet: asking is how its loss (AUDCLNT_E_DEVICE_INVALIDATED)
// comes to light.
constexpr DWORD kPacketPatienceMs = 200;

CaptureError capture_error_of(HRESULT result) {
  return result == AUDCLNT_E_DEVICE_INVALIDATED ? CaptureError::device_gone : CaptureError::capture_failed;
}

// The capture thread's loop: waits for packets (at most kPacketPatienceMs at a time) and
// hands each to the data handler until the stop event is set or a capture call fails.
class CaptureLoop {
 public:
  CaptureLoop(IAudioClient* client, IAudioCaptureClient* capture, HANDLE packet_ready, HANDLE stop,
              const MixFormat& format, Handlers handlers)
      : client_(client),
        capture_(capture),
        packet_ready_(packet_ready),
        stop_(stop),
        format_(format),
        handlers_(std::move(handlers)) {}

  void run() {
    const HRESULT started = client_->Start();
    if (FAILED(started)) return fail(started);
    const HANDLE events[] = {stop_, packet_ready_};
    for (;;) {
      const DWORD woken = WaitForMultipleObjects(2, events, FALSE, kPacketPatienceMs);
      if (woken == WAIT_OBJECT_0) return;
      if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT) return fail(E_FAIL);
      const HRESULT drained = drain();
      if (FAILED(drained)) return fail(drained);
    }
  }

 private:
  // Takes every packet that is ready, in capture order.
  HRESULT drain() {
    // One signal may stand for several packets, so the queue is emptied before the next wait.
    // Taking one packet per wake-up would let the others pile up.
    for (;;) {
      UINT32 frames_ready = 0;
      HRESULT result = capture_->GetNextPacketSize(&frames_ready);
      if (FAILED(result)) return result;
      if (frames_ready == 0) return S_OK;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      // This is a success code that FAILED() does not catch. No buffer was handed out, so there is
      // nothing to release.
      if (result == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
      if (FAILED(result)) return result;
      if (frames > 0) deliver(data, frames, flags);
      // Releasing the full count consumes the packet, and has to come before the next GetBuffer.
      // The data pointer is invalid afterwards, which is why the handler runs first.
      result = capture_->ReleaseBuffer(frames);
      if (FAILED(result)) return result;
    }
  }

  void deliver(const BYTE* data, UINT32 frames, DWORD flags) {
    // Samples count every channel: 480 stereo frames make 960. The cast widens frames before the
    // multiplication.
    const std::size_t samples = static_cast<std::size_t>(frames) * format_.channel_count;
    // A packet marked silent carries no meaningful samples: it is passed on, with its
    // length, as the silence it stands for.
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    if (format_.sample_type == SampleType::int16) {
      if (silent) {
        // The vector keeps its capacity, so silence allocates only when a packet is longer than
        // those before.
        silent_int16_.assign(samples, 0);
        data = reinterpret_cast<const BYTE*>(silent_int16_.data());
      }
      handlers_.on_data(Packet(std::span<const std::int16_t>(reinterpret_cast<const std::int16_t*>(data), samples)));
    } else {
      if (silent) {
        silent_float_.assign(samples, 0.0f);
        data = reinterpret_cast<const BYTE*>(silent_float_.data());
      }
      handlers_.on_data(Packet(std::span<const float>(reinterpret_cast<const float*>(data), samples)));
    }
  }

  // Each caller returns right after this, so the error handler runs at most once, on the capture
  // thread.
  void fail(HRESULT result) {
    handlers_.on_error(capture_error_of(result));
    client_->Stop();
  }

  IAudioClient* client_;
  IAudioCaptureClient* capture_;
  HANDLE packet_ready_;
  HANDLE stop_;
  MixFormat format_;
  Handlers handlers_;
  std::vector<std::int16_t> silent_int16_;
  std::vector<float> silent_float_;
};

class WasapiStream final : public CaptureStream {
 public:
  WasapiStream(MtaUsageRef mta, InitialisedClient client, const MixFormat& format, Handlers handlers)
      : mta_(std::move(mta)),
        client_(std::move(client)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        format_(format),
        handlers_(std::move(handlers)) {
    if (!stop_) std::abort();
  }
  ~WasapiStream() override { do_close(); }

 private:
  Expected<void, CaptureError> do_start() override {
    if (closed_ || thread_.joinable()) return Unexpected(CaptureError::start_failed);
    auto loop = std::make_unique<CaptureLoop>(client_.client.get(), client_.capture.get(), client_.packet_ready.get(),
                                              stop_.get(), format_, std::move(handlers_));
    try {
      thread_ = std::thread([loop = std::move(loop)]() mutable {
        // The audio objects live in the multithreaded apartment; this thread joins it for
        // its whole life. The handlers go with the loop, on this thread.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The system's scheduling class for audio threads; without it (a system that
        // refuses) the capture runs at normal priority.
        DWORD task = 0;
        HANDLE audio_task = AvSetMmThreadCharacteristicsW(L"Audio", &task);
        loop->run();
        loop.reset();
        if (audio_task != nullptr) AvRevertMmThreadCharacteristics(audio_task);
        if (SUCCEEDED(com)) CoUninitialize();
      });
    } catch (const std::system_error&) {
      std::abort();
    }
    return {};
  }

  // Runs again from the destructor after an explicit close, hence the flag. It must not be called
  // from a handler, since the capture thread cannot join itself.
  void do_close() override {
    if (closed_) return;
    closed_ = true;
    if (thread_.joinable()) {
      SetEvent(stop_.get());
      thread_.join();
      // Comes after the join, so it cannot overlap the loop's own calls on the client.
      client_.client->Stop();
    }
    handlers_ = {};
    client_.capture.reset();
    client_.client.reset();
  }

  MtaUsageRef mta_;
  InitialisedClient client_;
  velmo::win32::UniqueHandle stop_;
  MixFormat format_;
  Handlers handlers_;  // until start() moves them to the capture thread
  std::thread thread_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<CaptureStream> make_wasapi_stream(MtaUsageRef mta, InitialisedClient client, const MixFormat& format,
                                                  DataHandler on_data, ErrorHandler on_error) {
  return std::make_unique<WasapiStream>(std::move(mta), std::move(client), format,
                                        Handlers{std::move(on_data), std::move(on_error)});
}

}  // namespace velmo::audio::wasapi
