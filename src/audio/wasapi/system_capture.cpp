#include "audio/system_capture.h"

#include "audio/wasapi/wasapi_capture.h"

namespace velmo::audio {

// Windows names the audio session after the program itself.
CaptureComponentRef make_system_capture(CaptureNames /*names*/) {
  return wasapi::make_wasapi_capture(wasapi::CaptureEndpoint::output_loopback);
}

}  // namespace velmo::audio
