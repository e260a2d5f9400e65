#include "audio/pulse/pulse_device.h"

#include <optional>
#include <string>

#include "audio/pulse/pulse_stream.h"

namespace velmo::audio::pulse {

namespace {

struct ServerAnswer {
  pa_threaded_mainloop* mainloop;
  std::optional<std::string> default_sink;
};

struct SinkAnswer {
  pa_threaded_mainloop* mainloop;
  std::optional<SinkInfo> sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* answer = static_cast<ServerAnswer*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) answer->default_sink = info->default_sink_name;
  pa_threaded_mainloop_signal(answer->mainloop, 0);
}

// Runs for the sink found and again with `eol` set to end the list; that last call stores nothing,
// so the earlier answer survives. The fields are copied because `info` is valid only during the
// call.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* answer = static_cast<SinkAnswer*>(userdata);
  if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
    SinkInfo sink;
    sink.index = info->index;
    sink.monitor_index = info->monitor_source;
    sink.monitor_name = info->monitor_source_name;
    sink.sample_spec = info->sample_spec;
    sink.channel_map = info->channel_map;
    answer->sink = std::move(sink);
  }
  pa_threaded_mainloop_signal(answer->mainloop, 0);
}

}  // namespace

Expected<std::unique_ptr<CaptureDevice>, CaptureError> PulseDevice::default_sink(const CaptureNames& names) {
  auto connection = Connection::open(names);
  if (!connection) return Unexpected(connection.error());
  std::optional<SinkInfo> sink;
  {
    pa_threaded_mainloop* mainloop = (*connection)->mainloop();
    pa_context* context = (*connection)->context();
    MainloopLock lock(mainloop);
    ServerAnswer server{mainloop, std::nullopt};
    (*connection)->wait_for(OperationHandle(pa_context_get_server_info(context, on_server_info, &server)));
    if (!server.default_sink || server.default_sink->empty()) return Unexpected(CaptureError::no_device);
    SinkAnswer answer{mainloop, std::nullopt};
    (*connection)
        ->wait_for(OperationHandle(
            pa_context_get_sink_info_by_name(context, server.default_sink->c_str(), on_sink_info, &answer)));
    sink = std::move(answer.sink);
  }
  if (!sink) return Unexpected(CaptureError::no_device);
  return std::unique_ptr<CaptureDevice>(std::make_unique<PulseDevice>(std::move(*connection), std::move(*sink)));
}

Expected<std::unique_ptr<CaptureStream>, CaptureError> PulseDevice::do_open_capture_stream(const MixFormat& format,
                                                                                           DataHandler on_data,
                                                                                           ErrorHandler on_error) {
  // The stream gets its own share of the connection, so it can outlive this device.
  return PulseStream::open(connection_, sink_, format, std::move(on_data), std::move(on_error));
}

}  // namespace velmo::audio::pulse
