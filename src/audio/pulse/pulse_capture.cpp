#include "audio/pulse/pulse_capture.h"

#include <utility>

#include "audio/pulse/pulse_device.h"

namespace velmo::audio::pulse {

namespace {

// Holds only the names: each device is a connection of its own, made when it is asked
// for, so it is always the default sink of that moment.
class PulseCapture final : public CaptureComponent {
 public:
  explicit PulseCapture(CaptureNames names) : names_(std::move(names)) {}

 private:
  Expected<std::unique_ptr<CaptureDevice>, CaptureError> do_default_output_device() override {
    return PulseDevice::default_sink(names_);
  }

  const CaptureNames names_;
};

}  // namespace

CaptureComponentRef make_pulse_capture(CaptureNames names) { return std::make_shared<PulseCapture>(std::move(names)); }

}  // namespace velmo::audio::pulse
