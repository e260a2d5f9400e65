/*
 * Supplies the capture component factory with the WASAPI backend, set to loopback.
 */
#include "audio/system_capture.h"

#include "audio/wasapi/wasapi_capture.h"

namespace velmo::audio {

CaptureComponentRef make_system_capture() {
  return wasapi::make_wasapi_capture(wasapi::CaptureEndpoint::output_loopback);
}

}  // namespace velmo::audio
