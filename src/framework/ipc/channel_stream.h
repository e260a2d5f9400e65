// The body of a streaming channel read: one response that stays open and carries a
// channel's messages as they are sent, as the same records a batch read answers with (a
// kind byte, 0 message or 1 end, a 32-bit little-endian length, the bytes). The webview
// pulls the body a buffer at a time; a pull with nothing queued waits for the next message.
//
// A body is bounded: once it has carried `limit` bytes it ends after the last whole record,
// and the page reads again, also when more is waiting. What the webview has taken but the
// page has not yet read thus stays below `limit` plus one message, while the hub bounds
// what waits before that. Messages a body took from the hub but did not hand out when it
// ends (its share carried, or the body dropped) go back to the hub, in order, for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "framework/channel_hub.h"
#include "support/unique_function.h"
#include "support/url/origin.h"

namespace velmo::framework::ipc {

// The bytes a body carries before it ends and the page reads again: about 2.7 s of 48 kHz
// mono 16-bit sound.
inline constexpr std::size_t kChannelStreamLimit = 256 * 1024;

class ChannelStream {
 public:
  using ReadDone = UniqueFunction<void(std::size_t count)>;

  ChannelStream(std::shared_ptr<ChannelHub> hub, std::uint64_t webview, url::Origin origin, std::uint64_t id,
                std::size_t limit = kChannelStreamLimit);
  ChannelStream(const ChannelStream&) = delete;
  ChannelStream& operator=(const ChannelStream&) = delete;
  // Gives back to the hub what the body took but did not wholly hand out.
  ~ChannelStream();

  // UI thread. Copies the next bytes of the body into `buffer` and calls `done` with their
  // count, at once or, when nothing is queued, on the UI thread when the next message or
  // the end comes; a count of 0 means that the body has ended. Whole records are handed
  // out while they fit, so a record is split only when it is larger than `buffer`. One
  // read at a time; `buffer` must stay valid until `done` or `cancel`.
  void read(std::span<std::uint8_t> buffer, ReadDone done);

  // UI thread. Gives up the waiting read: its `done` is not called and its buffer is not
  // touched. What arrives for it is kept for the next read.
  void cancel();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmo::framework::ipc
