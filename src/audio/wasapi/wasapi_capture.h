// The capture component on Windows Core Audio (MMDevice API and WASAPI): the default
// endpoint of the console role at the moment of asking, captured in shared mode in its
// own mix format, event driven.
#pragma once

#include "audio/capture_component.h"

namespace velmo::audio::wasapi {

enum class CaptureEndpoint {
  // The default render endpoint, captured in loopback: whatever the computer plays.
  output_loopback,
  // The default capture endpoint (a microphone, or a monitor of an output), captured as
  // it is. The same path without the loopback flag, for systems whose audio stack has no
  // loopback.
  default_input,
};

[[nodiscard]] CaptureComponentRef make_wasapi_capture(CaptureEndpoint endpoint);

}  // namespace velmo::audio::wasapi
