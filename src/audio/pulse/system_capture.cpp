/*
 * Supplies the capture component factory by forwarding to the PulseAudio backend.
 */
#include "audio/system_capture.h"

#include "audio/pulse/pulse_capture.h"

namespace velmo::audio {

CaptureComponentRef make_system_capture() { return pulse::make_pulse_capture(); }

}  // namespace velmo::audio
