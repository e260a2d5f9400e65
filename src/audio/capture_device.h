// An output device whose sound can be captured in loopback.
//
// Threading: a device belongs to one thread at a time; its calls block and must not be
// made from a capture thread (inside a data or error handler).
#pragma once

#include <memory>

#include "audio/capture_error.h"
#include "audio/capture_stream.h"
#include "audio/sample_format.h"
#include "support/expected.h"

namespace velmo::audio {

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // The device's shared mix format: channel count, rate and sample type, as the device
  // plays. A format whose samples are neither signed 16-bit nor 32-bit float comes back
  // with SampleType::unsupported; an error means the format could not be read.
  [[nodiscard]] Expected<MixFormat, CaptureError> mix_format() { return do_mix_format(); }

  // Opens a loopback capture of this device in exactly `format` (no conversion by the
  // sound system), capture not yet started. The stream stays on this device even when the
  // system's default output changes. On an error both handlers have been destroyed when
  // this returns. At most one stream per device is open at a time. The stream may outlive
  // the device object.
  [[nodiscard]] Expected<std::unique_ptr<CaptureStream>, CaptureError> open_capture_stream(const MixFormat& format,
                                                                                           DataHandler on_data,
                                                                                           ErrorHandler on_error) {
    return do_open_capture_stream(format, std::move(on_data), std::move(on_error));
  }

 protected:
  CaptureDevice() = default;

 private:
  virtual Expected<MixFormat, CaptureError> do_mix_format() = 0;
  virtual Expected<std::unique_ptr<CaptureStream>, CaptureError> do_open_capture_stream(const MixFormat& format,
                                                                                        DataHandler on_data,
                                                                                        ErrorHandler on_error) = 0;
};

}  // namespace velmo::audio
