// The audio capture component: the way in to the system's output devices.
//
// Threading: `default_output_device` may be called from any thread, from several at once;
// it blocks while it asks the sound system and must not be called from a capture thread.
// The component is shared (a hearing's worker keeps it alive while it closes its stream).
#pragma once

#include <memory>

#include "audio/capture_device.h"
#include "audio/capture_error.h"
#include "support/expected.h"

namespace velmo::audio {

class CaptureComponent {
 public:
  virtual ~CaptureComponent() = default;
  CaptureComponent(const CaptureComponent&) = delete;
  CaptureComponent& operator=(const CaptureComponent&) = delete;

  // The system's default output device at this moment, or an error when there is none or
  // the sound system cannot be reached.
  [[nodiscard]] Expected<std::unique_ptr<CaptureDevice>, CaptureError> default_output_device() {
    return do_default_output_device();
  }

 protected:
  CaptureComponent() = default;

 private:
  virtual Expected<std::unique_ptr<CaptureDevice>, CaptureError> do_default_output_device() = 0;
};

using CaptureComponentRef = std::shared_ptr<CaptureComponent>;

}  // namespace velmo::audio
