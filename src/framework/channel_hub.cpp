#include "framework/channel_hub.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace velmo::framework {

namespace {

// A channel's key: the webview, the frame's origin and the channel's number. The map orders
// its keys, so the origin is there as its serialisation, which is the same text exactly
// when two tuple origins are the same origin.
using Key = std::tuple<std::uint64_t, std::string, std::uint64_t>;

// Nullopt for a frame with an opaque origin: that origin equals no other, not even the
// next request's from the same frame, so no key could find its channel again, and a shared
// "null" key would let one such frame read another's channels.
std::optional<Key> key_of(std::uint64_t webview, const url::Origin& origin, std::uint64_t id) {
  if (origin.is_opaque()) return std::nullopt;
  return Key{webview, origin.serialize(), id};
}

struct Mailbox {
  explicit Mailbox(Key k) : key(std::move(k)) {}
  Key key;
  std::vector<std::vector<std::uint8_t>> queue;
  std::chrono::steady_clock::time_point oldest_queued;  // when the first message of `queue` came
  std::size_t queued_bytes = 0;
  bool ended = false;     // no native end holds the channel any more
  bool overrun = false;   // ended because the page left too much unread; it stays ended
  bool detached = false;  // the page has gone; nothing is queued any more
  bool delivery_scheduled = false;
  // Which native end holds the channel now. An end that is released after a newer one has
  // taken over (the page passed the channel to another call while the old end was going)
  // does not end the channel.
  std::uint64_t holder = 0;
  ChannelDelivery waiting_poll;
};

struct Entry {
  std::shared_ptr<Mailbox> mailbox;
  std::weak_ptr<Channel> end;
};

}  // namespace

struct ChannelHub::State {
  State(UiThreadRef ui, UnreadLimit unread, SteadyClock steady)
      : ui_thread(std::move(ui)), limit(unread), clock(std::move(steady)) {}

  // Called with `mutex` held. Queues `payload`, or ends the channel instead when the page
  // has left more unread than the limit allows; returns whether it was queued.
  bool queue_locked(Mailbox& mailbox, std::vector<std::uint8_t>&& payload) {
    const auto now = clock();
    if (mailbox.queue.empty()) {
      mailbox.oldest_queued = now;
      mailbox.queued_bytes = 0;
    } else if (now - mailbox.oldest_queued > limit.age || payload.size() > limit.bytes - mailbox.queued_bytes) {
      mailbox.overrun = true;
      mailbox.ended = true;
      return false;
    }
    mailbox.queued_bytes += std::min(payload.size(), limit.bytes);
    mailbox.queue.push_back(std::move(payload));
    return true;
  }

  // Called with `mutex` held. Returns the job that answers the waiting poll, to be posted
  // once the lock is released; empty when there is nothing to do.
  Job delivery_job_locked(const std::shared_ptr<Mailbox>& mailbox, const std::shared_ptr<State>& self) {
    if (!mailbox->waiting_poll || mailbox->delivery_scheduled) return nullptr;
    mailbox->delivery_scheduled = true;
    return [self, mailbox] { self->run_delivery(mailbox); };
  }

  // Called with `mutex` held. Counts the pages of each webview whose channels were dropped,
  // so that what is given back for a page that has gone is not kept for the next.
  [[nodiscard]] std::uint64_t page_locked(std::uint64_t webview) const {
    const auto found = pages.find(webview);
    return found == pages.end() ? 0 : found->second;
  }

  // UI thread: answers the waiting poll of `mailbox` with everything queued.
  void run_delivery(const std::shared_ptr<Mailbox>& mailbox) {
    ChannelDelivery deliver;
    ChannelBatch batch;
    {
      std::lock_guard lock(mutex);
      mailbox->delivery_scheduled = false;
      if (!mailbox->waiting_poll) return;
      if (mailbox->queue.empty() && !mailbox->ended) return;
      deliver = std::move(mailbox->waiting_poll);
      batch = take_batch_locked(*mailbox);
    }
    deliver(std::move(batch));
  }

  ChannelBatch take_batch_locked(Mailbox& mailbox) {
    ChannelBatch batch;
    batch.messages = std::move(mailbox.queue);
    mailbox.queue.clear();
    batch.closed = mailbox.ended;
    if (mailbox.ended) {
      const auto found = entries.find(mailbox.key);
      if (found != entries.end() && found->second.mailbox.get() == &mailbox) entries.erase(found);
    }
    return batch;
  }

  UiThreadRef ui_thread;
  UnreadLimit limit;
  SteadyClock clock;
  std::mutex mutex;
  std::map<Key, Entry> entries;
  std::map<std::uint64_t, std::uint64_t> pages;  // webview -> pages of it dropped so far
};

namespace {

class ChannelEnd final : public Channel {
 public:
  ChannelEnd(std::uint64_t id, std::shared_ptr<ChannelHub::State> hub, std::shared_ptr<Mailbox> mailbox,
             std::uint64_t holder)
      : Channel(id), hub_(std::move(hub)), mailbox_(std::move(mailbox)), holder_(holder) {}

  ~ChannelEnd() override {
    Job job;
    {
      std::lock_guard lock(hub_->mutex);
      if (mailbox_->detached || mailbox_->holder != holder_) return;
      mailbox_->ended = true;
      job = hub_->delivery_job_locked(mailbox_, hub_);
    }
    if (job) hub_->ui_thread->post(std::move(job));
  }

 private:
  bool do_send(std::vector<std::uint8_t>&& payload) override {
    Job job;
    bool queued = false;
    {
      std::lock_guard lock(hub_->mutex);
      if (mailbox_->detached || mailbox_->overrun) return false;
      queued = hub_->queue_locked(*mailbox_, std::move(payload));
      job = hub_->delivery_job_locked(mailbox_, hub_);
    }
    if (job) hub_->ui_thread->post(std::move(job));
    return queued;
  }

  std::shared_ptr<ChannelHub::State> hub_;
  std::shared_ptr<Mailbox> mailbox_;
  std::uint64_t holder_;
};

}  // namespace

ChannelHub::ChannelHub(UiThreadRef ui_thread, UnreadLimit limit, SteadyClock clock)
    : state_(std::make_shared<State>(std::move(ui_thread), limit, std::move(clock))) {}

ChannelHub::~ChannelHub() {
  std::vector<ChannelDelivery> unanswered;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [key, entry] : state_->entries) {
      entry.mailbox->detached = true;
      entry.mailbox->queue.clear();
      if (entry.mailbox->waiting_poll) unanswered.push_back(std::move(entry.mailbox->waiting_poll));
    }
    state_->entries.clear();
  }
  for (auto& deliver : unanswered) deliver(ChannelBatch{{}, true});
}

ChannelRef ChannelHub::open(std::uint64_t webview, const url::Origin& origin, std::uint64_t id) {
  const auto frame_key = key_of(webview, origin, id);
  if (!frame_key) {
    // An end that belongs to no frame: the page has gone for it from the start.
    auto mailbox = std::make_shared<Mailbox>(Key{webview, std::string(), id});
    mailbox->detached = true;
    mailbox->ended = true;
    return std::make_shared<ChannelEnd>(id, state_, std::move(mailbox), 0);
  }
  const Key& key = *frame_key;
  std::lock_guard lock(state_->mutex);
  auto found = state_->entries.find(key);
  if (found == state_->entries.end()) {
    found = state_->entries.emplace(key, Entry{std::make_shared<Mailbox>(key), {}}).first;
  }
  Entry& entry = found->second;
  if (auto end = entry.end.lock()) return end;
  // A new native holder before the page has seen the end: the channel goes on, unless it
  // ended because the page left too much unread. The old end may not have finished its
  // release yet (its last reference went on another thread); it then finds that it no
  // longer holds the channel.
  if (!entry.mailbox->overrun) entry.mailbox->ended = false;
  auto end = std::make_shared<ChannelEnd>(id, state_, entry.mailbox, ++entry.mailbox->holder);
  entry.end = end;
  return end;
}

void ChannelHub::poll(std::uint64_t webview, const url::Origin& origin, std::uint64_t id, ChannelDelivery deliver) {
  ChannelDelivery superseded;
  ChannelBatch batch;
  const auto key = key_of(webview, origin, id);
  {
    std::lock_guard lock(state_->mutex);
    const auto found = key ? state_->entries.find(*key) : state_->entries.end();
    if (found == state_->entries.end()) {
      batch.closed = true;
    } else {
      const std::shared_ptr<Mailbox> mailbox = found->second.mailbox;
      superseded = std::move(mailbox->waiting_poll);
      if (mailbox->queue.empty() && !mailbox->ended) {
        mailbox->waiting_poll = std::move(deliver);
      } else {
        batch = state_->take_batch_locked(*mailbox);
      }
    }
  }
  if (superseded) superseded(ChannelBatch{});
  if (deliver) deliver(std::move(batch));
}

std::uint64_t ChannelHub::page_of(std::uint64_t webview) const {
  std::lock_guard lock(state_->mutex);
  return state_->page_locked(webview);
}

void ChannelHub::give_back(std::uint64_t webview, const url::Origin& origin, std::uint64_t id, std::uint64_t page,
                           ChannelBatch batch) {
  if (batch.messages.empty() && !batch.closed) return;
  auto frame_key = key_of(webview, origin, id);
  if (!frame_key) return;
  Key& key = *frame_key;
  Job job;
  {
    std::lock_guard lock(state_->mutex);
    if (page != state_->page_locked(webview)) return;
    auto found = state_->entries.find(key);
    if (found == state_->entries.end()) {
      // The batch took the end and the channel was not opened again: it comes back, ended.
      if (!batch.closed) return;
      auto mailbox = std::make_shared<Mailbox>(key);
      mailbox->ended = true;
      found = state_->entries.emplace(std::move(key), Entry{std::move(mailbox), {}}).first;
    }
    // When the channel was opened again after its end was taken, it goes on after them.
    Mailbox& target = *found->second.mailbox;
    if (target.queue.empty()) {
      target.oldest_queued = state_->clock();
      target.queued_bytes = 0;
    }
    for (const auto& message : batch.messages) {
      target.queued_bytes = std::min(target.queued_bytes + message.size(), state_->limit.bytes);
    }
    target.queue.insert(target.queue.begin(), std::make_move_iterator(batch.messages.begin()),
                        std::make_move_iterator(batch.messages.end()));
    job = state_->delivery_job_locked(found->second.mailbox, state_);
  }
  if (job) state_->ui_thread->post(std::move(job));
}

void ChannelHub::drop_webview(std::uint64_t webview) {
  std::vector<ChannelDelivery> unanswered;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->pages[webview];
    for (auto it = state_->entries.begin(); it != state_->entries.end();) {
      if (std::get<0>(it->first) != webview) {
        ++it;
        continue;
      }
      Mailbox& mailbox = *it->second.mailbox;
      mailbox.detached = true;
      mailbox.queue.clear();
      if (mailbox.waiting_poll) unanswered.push_back(std::move(mailbox.waiting_poll));
      it = state_->entries.erase(it);
    }
  }
  for (auto& deliver : unanswered) deliver(ChannelBatch{{}, true});
}

std::size_t ChannelHub::open_channels() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

}  // namespace velmo::framework
