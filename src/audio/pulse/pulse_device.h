// The default sink as it was when the device was asked for.
#pragma once

#include <memory>

#include "audio/capture_device.h"
#include "audio/pulse/connection.h"
#include "audio/pulse/sink_info.h"

namespace velmo::audio::pulse {

class PulseDevice final : public CaptureDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> connection, SinkInfo sink)
      : connection_(std::move(connection)), sink_(std::move(sink)) {}

  // Connects under `names`, asks the server for its default sink and reads that sink's
  // description.
  [[nodiscard]] static Expected<std::unique_ptr<CaptureDevice>, CaptureError> default_sink(const CaptureNames& names);

 private:
  Expected<MixFormat, CaptureError> do_mix_format() override { return mix_format_of(sink_.sample_spec); }
  Expected<std::unique_ptr<CaptureStream>, CaptureError> do_open_capture_stream(const MixFormat& format,
                                                                                DataHandler on_data,
                                                                                ErrorHandler on_error) override;

  std::shared_ptr<Connection> connection_;
  SinkInfo sink_;
};

}  // namespace velmo::audio::pulse
