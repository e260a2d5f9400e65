#include "framework/ipc/channel_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/ipc/channel_framing.h"

namespace velmo::framework::ipc {

namespace {

constexpr std::size_t kRecordHeadSize = 5;

std::array<std::uint8_t, kRecordHeadSize> record_head(std::uint8_t kind, std::size_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  return {kind, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

// Copies the part of one record from `offset` on that fits `out`; returns the count.
std::size_t copy_record(std::uint8_t kind, std::span<const std::uint8_t> payload, std::size_t offset,
                        std::span<std::uint8_t> out) {
  std::size_t written = 0;
  if (offset < kRecordHeadSize) {
    const auto head = record_head(kind, payload.size());
    written = std::min(kRecordHeadSize - offset, out.size());
    std::memcpy(out.data(), head.data() + offset, written);
    offset += written;
  }
  const std::size_t from = offset - kRecordHeadSize;
  const std::size_t more = std::min(payload.size() - from, out.size() - written);
  if (more > 0) std::memcpy(out.data() + written, payload.data() + from, more);
  return written + more;
}

}  // namespace

struct ChannelStream::State : std::enable_shared_from_this<ChannelStream::State> {
  State(std::shared_ptr<ChannelHub> channels, std::uint64_t view, url::Origin frame_origin, std::uint64_t channel,
        std::size_t most)
      : hub(std::move(channels)),
        webview(view),
        page(hub->page_of(view)),
        origin(std::move(frame_origin)),
        id(channel),
        limit(most) {}

  // Copies whole records while they fit, the first one split if it alone is too large; no
  // new message once the body has carried its share.
  std::size_t fill(std::span<std::uint8_t> buffer) {
    std::size_t written = 0;
    while (written < buffer.size()) {
      const bool message = next < messages.size();
      if (!message && !end_queued) break;
      if (message && offset == 0 && carried + written >= limit) break;
      const std::span<const std::uint8_t> payload =
          message ? std::span<const std::uint8_t>(messages[next]) : std::span<const std::uint8_t>();
      const std::size_t record = kRecordHeadSize + payload.size();
      if (offset == 0 && written > 0 && record > buffer.size() - written) break;
      const std::size_t count =
          copy_record(message ? kRecordMessage : kRecordEnd, payload, offset, buffer.subspan(written));
      written += count;
      offset += count;
      if (offset < record) break;
      offset = 0;
      if (message) {
        std::vector<std::uint8_t>().swap(messages[next]);  // its memory goes at once
        ++next;
      } else {
        end_queued = false;
        over = true;
      }
    }
    if (next == messages.size()) {
      messages.clear();
      next = 0;
    }
    carried += written;
    return written;
  }

  // Hands what was taken and not wholly handed out back to the hub: a message of which
  // the page got only a part is given back whole, since a body that ends inside a record
  // leaves the page without that record.
  void give_back() {
    ChannelBatch rest;
    for (std::size_t i = next; i < messages.size(); ++i) rest.messages.push_back(std::move(messages[i]));
    rest.closed = end_queued;
    messages.clear();
    next = 0;
    offset = 0;
    end_queued = false;
    hub->give_back(webview, origin, id, page, std::move(rest));
  }

  void arrived(ChannelBatch batch) {
    polling = false;
    if (batch.messages.empty() && !batch.closed) {
      over = true;  // a newer read of the channel has taken over
    } else {
      for (auto& message : batch.messages) messages.push_back(std::move(message));
      // A poll starts only once the queue is drained, so this never overwrites an end record still
      // to be sent.
      end_queued = batch.closed;
    }
    if (!waiting_done) return;
    ReadDone done = std::move(waiting_done);
    const std::span<std::uint8_t> buffer = std::exchange(waiting_buffer, {});
    done(fill(buffer));
  }

  std::shared_ptr<ChannelHub> hub;
  std::uint64_t webview;
  std::uint64_t page;  // the page of the webview the body is for
  url::Origin origin;
  std::uint64_t id;
  std::size_t limit;

  std::vector<std::vector<std::uint8_t>> messages;  // taken from the hub, not yet handed out
  std::size_t next = 0;                             // the first message not wholly handed out
  std::size_t offset = 0;                           // bytes of its record already handed out
  bool end_queued = false;                          // the end record follows the messages
  bool over = false;                                // the body has ended
  bool polling = false;
  std::size_t carried = 0;
  std::span<std::uint8_t> waiting_buffer;
  ReadDone waiting_done;
};

ChannelStream::ChannelStream(std::shared_ptr<ChannelHub> hub, std::uint64_t webview, url::Origin origin,
                             std::uint64_t id, std::size_t limit)
    : state_(std::make_shared<State>(std::move(hub), webview, std::move(origin), id, limit)) {}

ChannelStream::~ChannelStream() { state_->give_back(); }

void ChannelStream::read(std::span<std::uint8_t> buffer, ReadDone done) {
  State& state = *state_;
  if (buffer.empty()) {
    done(0);
    return;
  }
  if (!state.over) {
    if (const std::size_t count = state.fill(buffer); count > 0) {
      done(count);
      return;
    }
  }
  if (state.over || state.carried >= state.limit) {
    state.over = true;
    state.give_back();
    done(0);
    return;
  }
  state.waiting_buffer = buffer;
  state.waiting_done = std::move(done);
  if (state.polling) return;
  state.polling = true;
  // A batch that comes after the body has gone goes back to the hub for the next body.
  state.hub->poll(state.webview, state.origin, state.id,
                  [weak = state_->weak_from_this(), hub = std::weak_ptr<ChannelHub>(state.hub), webview = state.webview,
                   origin = state.origin, id = state.id, page = state.page](ChannelBatch batch) {
                    if (auto alive = weak.lock()) {
                      alive->arrived(std::move(batch));
                    } else if (auto channels = hub.lock()) {
                      channels->give_back(webview, origin, id, page, std::move(batch));
                    }
                  });
}

// Forgets the waiting read without calling its callback. A poll in flight goes on, and its batch
// is queued for a later read.
void ChannelStream::cancel() {
  state_->waiting_done = nullptr;
  state_->waiting_buffer = {};
}

}  // namespace velmo::framework::ipc
