// The capture component of the platform this program is built for. The backend library
// that the build links in (src/audio/pulse/ on Linux) defines it.
#pragma once

#include "audio/capture_component.h"

namespace velmo::audio {

[[nodiscard]] CaptureComponentRef make_system_capture();

}  // namespace velmo::audio
