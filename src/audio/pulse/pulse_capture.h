// The capture component on a PulseAudio server (or PipeWire's Pulse server): the default
// sink at the moment of asking is the default output device; its monitor source is
// captured. The server is the one libpulse finds by its own rules; no autospawn. The
// server lists the program and its record streams by `names`.
#pragma once

#include "audio/capture_component.h"
#include "audio/capture_names.h"

namespace velmo::audio::pulse {

[[nodiscard]] CaptureComponentRef make_pulse_capture(CaptureNames names);

}  // namespace velmo::audio::pulse
