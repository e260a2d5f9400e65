#include "audio/pulse/pulse_capture.h"

#include "audio/pulse/pulse_device.h"

namespace velmo::audio::pulse {

namespace {

// Holds nothing: each device is a connection of its own, made when it is asked for, so
// it is always the default sink of that moment.
class PulseCapture final : public CaptureComponent {
 public:
  PulseCapture() = default;

 private:
  Expected<std::unique_ptr<CaptureDevice>, CaptureError> do_default_output_device() override {
    return PulseDevice::default_sink();
  }
};

}  // namespace

CaptureComponentRef make_pulse_capture() { return std::make_shared<PulseCapture>(); }

}  // namespace velmo::audio::pulse
