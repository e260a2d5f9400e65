#include "audio/wasapi/wasapi_device.h"

#include <audioclient.h>

#include <cstdlib>
#include <utility>

#include "audio/wasapi/mix_format.h"
#include "audio/wasapi/wasapi_stream.h"

namespace velmo::audio::wasapi {

namespace {

using velmo::win32::ComPtr;
using velmo::win32::CoTaskMemPtr;
using velmo::win32::UniqueHandle;

struct ReadMixFormat {
  CoTaskMemPtr<WAVEFORMATEX> wave;
  MixFormat format;
  DWORD channel_mask = 0;
};

class WasapiDevice final : public CaptureDevice {
 public:
  WasapiDevice(MtaUsageRef mta, ComPtr<IMMDevice> device, DWORD stream_flags)
      : mta_(std::move(mta)), device_(std::move(device)), stream_flags_(stream_flags) {}

 private:
  Expected<ComPtr<IAudioClient>, CaptureError> activate() {
    ComPtr<IAudioClient> client;
    const HRESULT result = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    if (FAILED(result)) return Unexpected(CaptureError::device_gone);
    return client;
  }

  static Expected<ReadMixFormat, CaptureError> read_mix_format(IAudioClient& client) {
    WAVEFORMATEX* raw = nullptr;
    if (FAILED(client.GetMixFormat(&raw)) || raw == nullptr) return Unexpected(CaptureError::device_gone);
    ReadMixFormat read{CoTaskMemPtr<WAVEFORMATEX>(raw), {}, 0};
    const std::size_t size = sizeof(WAVEFORMATEX) + raw->cbSize;
    read.format = MixFormat{raw->nChannels, raw->nSamplesPerSec, sample_type_of(*raw, size)};
    if (raw->wFormatTag == WAVE_FORMAT_EXTENSIBLE && size >= sizeof(WAVEFORMATEXTENSIBLE)) {
      read.channel_mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(raw)->dwChannelMask;
    }
    return read;
  }

  Expected<MixFormat, CaptureError> do_mix_format() override {
    auto client = activate();
    if (!client) return Unexpected(client.error());
    auto read = read_mix_format(*client->get());
    if (!read) return Unexpected(read.error());
    return read->format;
  }

  Expected<std::unique_ptr<CaptureStream>, CaptureError> do_open_capture_stream(const MixFormat& format,
                                                                                DataHandler on_data,
                                                                                ErrorHandler on_error) override {
    if (format.sample_type == SampleType::unsupported || format.channel_count == 0 || format.sample_rate == 0) {
      return Unexpected(CaptureError::unsupported_format);
    }
    auto client = activate();
    if (!client) return Unexpected(client.error());
    auto mix = read_mix_format(*client->get());
    if (!mix) return Unexpected(mix.error());
    // Only the mix format itself: some audio stacks would convert another one silently.
    if (mix->format != format) return Unexpected(CaptureError::unsupported_format);
    // The speaker layout is the device's when the channel counts agree; the format itself
    // is exactly the one asked for, and shared mode refuses anything but the mix format.
    const DWORD mask = mix->format.channel_count == format.channel_count ? mix->channel_mask : 0;
    WAVEFORMATEXTENSIBLE wave = wave_format_for(format, mask);
    HRESULT result = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, stream_flags_, 0, 0, &wave.Format, nullptr);
    if (result == AUDCLNT_E_UNSUPPORTED_FORMAT) return Unexpected(CaptureError::unsupported_format);
    if (result == AUDCLNT_E_DEVICE_INVALIDATED) return Unexpected(CaptureError::device_gone);
    if (FAILED(result)) return Unexpected(CaptureError::stream_setup_failed);

    InitialisedClient initialised{std::move(*client), {}, UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
    if (!initialised.packet_ready) std::abort();
    if (FAILED(initialised.client->SetEventHandle(initialised.packet_ready.get()))) {
      return Unexpected(CaptureError::stream_setup_failed);
    }
    result = initialised.client->GetService(__uuidof(IAudioCaptureClient), initialised.capture.put_void());
    if (result == AUDCLNT_E_DEVICE_INVALIDATED) return Unexpected(CaptureError::device_gone);
    if (FAILED(result)) return Unexpected(CaptureError::stream_setup_failed);
    return make_wasapi_stream(mta_, std::move(initialised), format, std::move(on_data), std::move(on_error));
  }

  MtaUsageRef mta_;
  ComPtr<IMMDevice> device_;
  DWORD stream_flags_;
};

}  // namespace

std::unique_ptr<CaptureDevice> make_wasapi_device(MtaUsageRef mta, ComPtr<IMMDevice> device, DWORD stream_flags) {
  return std::make_unique<WasapiDevice>(std::move(mta), std::move(device), stream_flags);
}

}  // namespace velmo::audio::wasapi
