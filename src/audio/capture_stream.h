// An open loopback capture stream of one output device.
//
// Threading: the stream belongs to the thread that opened it; `start` and `close` are
// called from that thread (or another one that took it over), never from inside the data
// or error handler, and never concurrently with each other. The handlers run on the
// stream's capture thread, which the component owns.
#pragma once

#include <memory>

#include "audio/capture_error.h"
#include "audio/sample_format.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::audio {

// Called on the capture thread, one packet at a time, in capture order. Packets that the
// system marks silent are passed on as they are; while nothing plays, nothing is called.
using DataHandler = UniqueFunction<void(const Packet&)>;

// Called on the capture thread at most once, when capture fails (the device went away,
// the server refused the stream after `start`, the connection broke). Capture has ended
// when it returns; the data handler is destroyed right after it.
using ErrorHandler = UniqueFunction<void(CaptureError)>;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // Hands the request to start capture to the sound system and returns without waiting
  // for its answer. A refusal that comes later reaches only the error handler. An error
  // here means the request could not be handed over; the stream is still open then and
  // must be closed.
  [[nodiscard]] Expected<void, CaptureError> start() { return do_start(); }

  // Ends capture for good. Returns only when the capture thread has stopped calling the
  // handlers and both handlers have been destroyed (on the capture thread when it was
  // still running). Calling it again, or destroying the stream, does nothing more; the
  // destructor closes a stream that was not closed.
  void close() { do_close(); }

 protected:
  CaptureStream() = default;

 private:
  virtual Expected<void, CaptureError> do_start() = 0;
  virtual void do_close() = 0;
};

}  // namespace velmo::audio
