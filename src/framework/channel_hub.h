// The native side of the channels to the pages of one application. A command decodes a
// page's channel reference into a `ChannelRef` with `open`; native code sends on it from
// any thread; the page fetches what was sent with `poll`, one request at a time, and
// receives the messages in order, then the end notification once the last `ChannelRef`
// is released. A channel belongs to the frame that holds it: the webview and the frame
// origin that opened it are part of its key, so another frame cannot read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/channel.h"
#include "support/unique_function.h"

namespace velmo::framework {

// What one poll answers: every message queued so far, in the order sent, and whether the
// channel has ended after them.
struct ChannelBatch {
  std::vector<std::vector<std::uint8_t>> messages;
  bool closed = false;
};

using ChannelDelivery = UniqueFunction<void(ChannelBatch)>;

class ChannelHub {
 public:
  // `post_to_ui` runs a job on the UI thread; it is called from any thread.
  explicit ChannelHub(std::function<void(Job)> post_to_ui);
  ChannelHub(const ChannelHub&) = delete;
  ChannelHub& operator=(const ChannelHub&) = delete;
  ~ChannelHub();

  // Any thread. The native end of channel `id` of the frame with `origin` in `webview`.
  // While an end is alive, opening the same channel again gives that end.
  [[nodiscard]] ChannelRef open(std::uint64_t webview, const std::string& origin, std::uint64_t id);

  // UI thread. The page asks for the next messages of a channel; `deliver` is called
  // exactly once on the UI thread, at once when something is queued, otherwise when the
  // next message or the end arrives. A channel that no native code holds answers at once
  // with the end. A newer poll of the same channel answers an older one with nothing.
  void poll(std::uint64_t webview, const std::string& origin, std::uint64_t id, ChannelDelivery deliver);

  // UI thread. The page of `webview` has gone (a new page load, or the webview closed):
  // its channels take no more messages, and a waiting poll is answered with the end.
  void drop_webview(std::uint64_t webview);

  // Channels with a mailbox right now; for tests.
  [[nodiscard]] std::size_t open_channels() const;

  struct State;  // shared with the native ends, which may outlive the hub

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmo::framework
