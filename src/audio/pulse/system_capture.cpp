#include "audio/system_capture.h"

#include <utility>

#include "audio/pulse/pulse_capture.h"

namespace velmo::audio {

CaptureComponentRef make_system_capture(CaptureNames names) { return pulse::make_pulse_capture(std::move(names)); }

}  // namespace velmo::audio
