// The capture component of the platform this program is built for. The backend library
// that the build links in (src/audio/pulse/ on Linux) defines it; `names` are what the
// sound system shows of the program and its streams where it shows them.
#pragma once

#include "audio/capture_component.h"
#include "audio/capture_names.h"

namespace velmo::audio {

[[nodiscard]] CaptureComponentRef make_system_capture(CaptureNames names);

}  // namespace velmo::audio
