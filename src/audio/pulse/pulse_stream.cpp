#include "audio/pulse/pulse_stream.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace velmo::audio::pulse {

namespace {

// The fragment the server delivers at a time. The server's default fragment can hold the
// sound back for up to two seconds; 10 ms keeps it live.
constexpr pa_usec_t kFragmentMicroseconds = 10'000;

constexpr pa_stream_flags_t kRecordFlags =
    static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);

pa_sample_spec sample_spec_for(const MixFormat& format) {
  pa_sample_spec spec{};
  spec.format = format.sample_type == SampleType::int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
  spec.rate = format.sample_rate;
  spec.channels = static_cast<std::uint8_t>(format.channel_count);
  return spec;
}

template <class Sample>
std::span<const Sample> samples_at(const void* data, std::size_t bytes, std::vector<Sample>& aligned) {
  const std::size_t count = bytes / sizeof(Sample);
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(Sample) == 0) {
    return {static_cast<const Sample*>(data), count};
  }
  aligned.resize(count);
  std::memcpy(aligned.data(), data, count * sizeof(Sample));
  return {aligned.data(), count};
}

}  // namespace

PulseStream::PulseStream(Key, std::shared_ptr<Connection> connection, const SinkInfo& sink, const MixFormat& format,
                         DataHandler on_data, ErrorHandler on_error)
    : connection_(std::move(connection)),
      sink_(sink),
      format_(format),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

Expected<std::unique_ptr<CaptureStream>, CaptureError> PulseStream::open(std::shared_ptr<Connection> connection,
                                                                         const SinkInfo& sink, const MixFormat& format,
                                                                         DataHandler on_data, ErrorHandler on_error) {
  if (format.sample_type != SampleType::int16 && format.sample_type != SampleType::float32) {
    return Unexpected(CaptureError::unsupported_format);
  }
  const pa_sample_spec spec = sample_spec_for(format);
  if (format.channel_count > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
    return Unexpected(CaptureError::unsupported_format);
  }
  auto stream = std::make_unique<PulseStream>(Key{}, std::move(connection), sink, format, std::move(on_data),
                                              std::move(on_error));
  Expected<void, CaptureError> connected = [&] {
    MainloopLock lock(stream->connection_->mainloop());
    auto result = stream->connect();
    if (!result) stream->end_capture();
    return result;
  }();
  if (!connected) return Unexpected(connected.error());
  return std::unique_ptr<CaptureStream>(std::move(stream));
}

Expected<void, CaptureError> PulseStream::connect() {
  pa_context* context = connection_->context();
  const pa_sample_spec spec = sample_spec_for(format_);
  pa_channel_map map = sink_.channel_map;
  if (map.channels != spec.channels) pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

  stream_.reset(pa_stream_new(context, connection_->stream_name().c_str(), &spec, &map));
  if (!stream_) return Unexpected(CaptureError::stream_setup_failed);
  pa_stream_set_state_callback(stream_.get(), on_state, this);
  pa_stream_set_read_callback(stream_.get(), on_readable, this);
  pa_stream_set_moved_callback(stream_.get(), on_moved, this);

  // The sink or its monitor going away ends the capture. The server also kills a stream
  // that may not move when its source goes, which the state callback sees; the event is
  // the second way to learn it.
  pa_context_set_subscribe_callback(context, on_server_event, this);
  OperationHandle subscribe(pa_context_subscribe(
      context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr,
      nullptr));

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &spec));
  if (pa_stream_connect_record(stream_.get(), sink_.monitor_name.c_str(), &attr, kRecordFlags) < 0) {
    return Unexpected(CaptureError::stream_setup_failed);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_.get());
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return Unexpected(CaptureError::stream_setup_failed);
    pa_threaded_mainloop_wait(connection_->mainloop());
  }
  ready_ = true;
  // The server may have chosen another sample spec only if the source could not give ours;
  // the capture is in exactly the format asked for or not at all.
  const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_.get());
  if (actual == nullptr || !pa_sample_spec_equal(actual, &spec)) return Unexpected(CaptureError::unsupported_format);
  return {};
}

PulseStream::~PulseStream() {
  do_close();
  if (stream_) {
    MainloopLock lock(connection_->mainloop());
    stream_.reset();
  }
}

Expected<void, CaptureError> PulseStream::do_start() {
  MainloopLock lock(connection_->mainloop());
  if (!stream_ || capture_ended_) return Unexpected(CaptureError::start_failed);
  // Handed over without waiting for the answer; a refusal arrives as a stream failure.
  OperationHandle uncork(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
  if (!uncork) return Unexpected(CaptureError::start_failed);
  return {};
}

void PulseStream::do_close() {
  MainloopLock lock(connection_->mainloop());
  if (capture_ended_) return;
  // The capture thread ends the capture itself, so the handlers die on that thread.
  close_request_pending_ = true;
  pa_mainloop_api_once(pa_threaded_mainloop_get_api(connection_->mainloop()), on_close_request, this);
  // Also waits for the request itself, which must not run after this stream is gone.
  while (!capture_ended_ || close_request_pending_) pa_threaded_mainloop_wait(connection_->mainloop());
}

void PulseStream::on_close_request(pa_mainloop_api*, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  self->close_request_pending_ = false;
  self->end_capture();
  pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
}

void PulseStream::on_state(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  // Before the stream is ready a failure is the open's answer, not a capture error.
  if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->fail(CaptureError::capture_failed);
  pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
}

void PulseStream::on_moved(pa_stream*, void* userdata) {
  // Not expected with PA_STREAM_DONT_MOVE; a stream that records another source than
  // the sink's monitor is no longer this capture.
  static_cast<PulseStream*>(userdata)->fail(CaptureError::device_gone);
}

void PulseStream::on_server_event(pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                                  void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) return;
  const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if ((facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->sink_.index) ||
      (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == self->sink_.monitor_index)) {
    self->fail(CaptureError::device_gone);
  }
}

void PulseStream::on_readable(pa_stream* stream, std::size_t, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  // Peeks until nothing is buffered (no data and no size): one call per fragment.
  while (!self->capture_ended_) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      self->fail(CaptureError::capture_failed);
      return;
    }
    if (bytes == 0) return;  // nothing buffered; no drop for an empty peek
    // A hole (data missing with a size) carries no sound: it is dropped, not delivered.
    if (data != nullptr) self->deliver(data, bytes);
    pa_stream_drop(stream);
  }
}

void PulseStream::deliver(const void* data, std::size_t bytes) {
  if (!on_data_) return;
  if (format_.sample_type == SampleType::int16) {
    on_data_(Packet(samples_at(data, bytes, aligned_int16_)));
  } else {
    on_data_(Packet(samples_at(data, bytes, aligned_float32_)));
  }
}

void PulseStream::fail(CaptureError error) {
  if (capture_ended_) return;
  if (on_error_) on_error_(error);
  end_capture();
}

// On the loop thread (or under the lock before the loop ever served this stream): stops
// every callback of this stream, disconnects it and destroys the handlers.
void PulseStream::end_capture() {
  if (capture_ended_) return;
  capture_ended_ = true;
  if (stream_) {
    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
    if (pa_stream_get_state(stream_.get()) == PA_STREAM_READY) pa_stream_disconnect(stream_.get());
  }
  pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
  on_data_ = nullptr;
  on_error_ = nullptr;
  pa_threaded_mainloop_signal(connection_->mainloop(), 0);
}

}  // namespace velmo::audio::pulse
