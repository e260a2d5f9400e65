#include "hearing/hearing_worker.h"

#include <memory>
#include <utility>

#include "hearing/sound_sink.h"

namespace velmo::hearing {

namespace {

struct OpenCapture {
  std::unique_ptr<audio::CaptureDevice> device;
  std::unique_ptr<audio::CaptureStream> stream;
  std::uint32_t sample_rate = 0;
};

// Opens and starts the capture. On failure everything obtained so far has been released
// when this returns, the sink (and with it its channel reference) included.
std::optional<OpenCapture> open_capture(audio::CaptureComponent& capture, framework::ChannelRef& on_sound) {
  auto device = capture.default_output_device();
  if (!device) return std::nullopt;
  auto format = (*device)->mix_format();
  if (!format) return std::nullopt;
  if (format->sample_type != audio::SampleType::int16 && format->sample_type != audio::SampleType::float32) {
    return std::nullopt;
  }
  auto sink = std::make_unique<SoundSink>(format->channel_count, format->sample_rate, std::move(on_sound));
  auto stream = (*device)->open_capture_stream(
      *format, [sink = std::move(sink)](const audio::Packet& packet) { sink->push(packet); },
      // Errors during capture are discarded: the page only sees its channel close.
      [](audio::CaptureError) {});
  if (!stream) return std::nullopt;
  if (!(*stream)->start()) {
    (*stream)->close();
    return std::nullopt;
  }
  return OpenCapture{std::move(*device), std::move(*stream), format->sample_rate};
}

}  // namespace

void HearingWorker::run() && {
  auto capture = open_capture(*capture_, on_sound_);
  if (!capture) {
    // The channel reference goes before the report, so the page's channel has closed by
    // the time the failed start returns.
    on_sound_.reset();
    std::move(report_).send(Unexpected(std::string(kCallSoundUnavailable)));
    return;
  }
  std::move(report_).send(capture->sample_rate);
  (void)stop_.wait();
  capture->stream->close();
  capture->stream.reset();
  capture->device.reset();
}

}  // namespace velmo::hearing
