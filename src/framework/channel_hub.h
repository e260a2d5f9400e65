// The native side of the channels to the pages of one application. A command decodes a
// page's channel reference into a `ChannelRef` with `open`; native code sends on it from
// any thread; the page fetches what was sent with `poll`, one request at a time, and
// receives the messages in order, then the end notification once the last `ChannelRef`
// is released. A channel belongs to the frame that holds it: the webview and the frame
// origin that opened it are part of its key, so another frame cannot read it. A frame with
// an opaque origin cannot be told from another such frame, so it has no channels: its end
// takes no message and its polls get the end at once.
//
// Messages wait in the hub only while no read of the page takes them. A page that stops
// reading cannot make them pile up without bound: once the oldest waiting message is older
// than the limit's age, or the waiting bytes would pass its size, the channel ends. The page
// still receives every message queued before that, then the end notification; later sends
// fail. Nothing is dropped between two delivered messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/channel.h"
#include "framework/ui_thread.h"
#include "support/unique_function.h"
#include "support/url/origin.h"

namespace velmo::framework {

// What one poll answers: every message queued so far, in the order sent, and whether the
// channel has ended after them.
struct ChannelBatch {
  std::vector<std::vector<std::uint8_t>> messages;
  bool closed = false;
};

using ChannelDelivery = UniqueFunction<void(ChannelBatch)>;

// How much of one channel may wait unread. 10 s is 500 messages of 20 ms of sound; the size
// bounds a sender that is much faster than that.
struct UnreadLimit {
  std::chrono::steady_clock::duration age = std::chrono::seconds(10);
  std::size_t bytes = std::size_t{16} * 1024 * 1024;
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class ChannelHub {
 public:
  // `ui_thread` runs the deliveries; it is posted to from any thread. `clock` tells the age
  // of waiting messages.
  explicit ChannelHub(
      UiThreadRef ui_thread, UnreadLimit limit = {},
      SteadyClock clock = [] { return std::chrono::steady_clock::now(); });
  ChannelHub(const ChannelHub&) = delete;
  ChannelHub& operator=(const ChannelHub&) = delete;
  ~ChannelHub();

  // Any thread. The native end of channel `id` of the frame with `origin` in `webview`.
  // While an end is alive, opening the same channel again gives that end; opened again
  // after its end was released but before the page has read the end, the channel goes on,
  // also when that release is still under way on another thread.
  [[nodiscard]] ChannelRef open(std::uint64_t webview, const url::Origin& origin, std::uint64_t id);

  // UI thread. The page asks for the next messages of a channel; `deliver` is called
  // exactly once on the UI thread, at once when something is queued, otherwise when the
  // next message or the end arrives. A channel that no native code holds answers at once
  // with the end. A newer poll of the same channel answers an older one with nothing.
  void poll(std::uint64_t webview, const url::Origin& origin, std::uint64_t id, ChannelDelivery deliver);

  // Any thread. Which page of `webview` the hub serves now: each drop_webview starts the
  // next.
  [[nodiscard]] std::uint64_t page_of(std::uint64_t webview) const;

  // Any thread. A reader that took `batch` from channel `id` of the frame with `origin` on
  // page `page` of `webview` (`page_of` when it began) but could not pass all of it on
  // gives back what it did not pass on: the messages in their order, and the end if the
  // batch carried it. They go before anything queued since, and the channel's next poll
  // gets them first. Nothing is kept when that page has gone meanwhile.
  void give_back(std::uint64_t webview, const url::Origin& origin, std::uint64_t id, std::uint64_t page,
                 ChannelBatch batch);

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
