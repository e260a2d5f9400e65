// Why the capture component could not do what was asked, or why capture ended.
#pragma once

namespace velmo::audio {

enum class CaptureError {
  no_server,            // no sound server could be reached
  no_device,            // there is no default output device
  device_gone,          // the device went away (or its format could not be read)
  unsupported_format,   // the stream cannot be opened in the format asked for
  stream_setup_failed,  // the stream could not be created or connected
  start_failed,         // the request to start capture could not be handed over
  capture_failed,       // capture ended with an error after it had started
};

}  // namespace velmo::audio
