#include "audio/wasapi/wasapi_capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <utility>

#include "audio/wasapi/mta_usage.h"
#include "audio/wasapi/wasapi_device.h"
#include "support/win32/com_ptr.h"

namespace velmo::audio::wasapi {

namespace {

using velmo::win32::ComPtr;

struct EndpointChoice {
  EDataFlow flow;
  DWORD stream_flags;
};

// Flow and flags belong together: WASAPI accepts the loopback flag only on a client of a render
// endpoint.
EndpointChoice choice_of(CaptureEndpoint endpoint) {
  switch (endpoint) {
    case CaptureEndpoint::output_loopback:
      return {eRender, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_LOOPBACK};
    case CaptureEndpoint::default_input:
      break;
  }
  return {eCapture, AUDCLNT_STREAMFLAGS_EVENTCALLBACK};
}

class WasapiCapture final : public CaptureComponent {
 public:
  explicit WasapiCapture(CaptureEndpoint endpoint) : choice_(choice_of(endpoint)), mta_(std::make_shared<MtaUsage>()) {}

 private:
  Expected<std::unique_ptr<CaptureDevice>, CaptureError> do_default_output_device() override {
    if (!mta_->initialised()) return Unexpected(CaptureError::no_server);
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.put_void()))) {
      return Unexpected(CaptureError::no_server);
    }
    ComPtr<IMMDevice> device;
    const HRESULT result = enumerator->GetDefaultAudioEndpoint(choice_.flow, eConsole, device.put());
    if (result == E_NOTFOUND || (SUCCEEDED(result) && !device)) return Unexpected(CaptureError::no_device);
    if (FAILED(result)) return Unexpected(CaptureError::no_server);
    return make_wasapi_device(mta_, std::move(device), choice_.stream_flags);
  }

  EndpointChoice choice_;
  MtaUsageRef mta_;
};

}  // namespace

CaptureComponentRef make_wasapi_capture(CaptureEndpoint endpoint) { return std::make_shared<WasapiCapture>(endpoint); }

}  // namespace velmo::audio::wasapi
