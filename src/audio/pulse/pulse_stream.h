// A record stream on a sink's monitor source. Its capture thread is the connection's
// main loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/capture_stream.h"
#include "audio/pulse/connection.h"
#include "audio/pulse/sink_info.h"

namespace velmo::audio::pulse {

class PulseStream final : public CaptureStream {
 public:
  struct Key {
    explicit Key() = default;
  };
  PulseStream(Key, std::shared_ptr<Connection> connection, const SinkInfo& sink, const MixFormat& format,
              DataHandler on_data, ErrorHandler on_error);
  ~PulseStream() override;

  // Creates the stream, connects it corked and waits until the server accepted or
  // refused it. On an error the handlers are gone when this returns.
  [[nodiscard]] static Expected<std::unique_ptr<CaptureStream>, CaptureError> open(
      std::shared_ptr<Connection> connection, const SinkInfo& sink, const MixFormat& format, DataHandler on_data,
      ErrorHandler on_error);

 private:
  Expected<void, CaptureError> do_start() override;
  void do_close() override;

  Expected<void, CaptureError> connect();  // lock held

  // The loop thread's callbacks (lock held).
  static void on_state(pa_stream* stream, void* userdata);
  static void on_readable(pa_stream* stream, std::size_t bytes, void* userdata);
  static void on_moved(pa_stream* stream, void* userdata);
  static void on_server_event(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                              void* userdata);
  static void on_close_request(pa_mainloop_api* api, void* userdata);
  void deliver(const void* data, std::size_t bytes);
  void fail(CaptureError error);
  void end_capture();

  // Declared first so that it outlives the stream handle below.
  std::shared_ptr<Connection> connection_;
  SinkInfo sink_;
  MixFormat format_;
  DataHandler on_data_;
  ErrorHandler on_error_;
  StreamHandle stream_;
  // Copies of fragments that are not aligned to their sample type.
  std::vector<std::int16_t> aligned_int16_;
  std::vector<float> aligned_float32_;
  bool ready_ = false;                  // the server accepted the stream
  bool close_request_pending_ = false;  // a close request waits to run on the loop thread
  bool capture_ended_ = false;
};

}  // namespace velmo::audio::pulse
