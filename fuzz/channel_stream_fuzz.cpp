// A channel's messages on their way to the page: native sends, streamed bodies read with
// buffers of any size, cancelled reads, bodies ended early, batch reads, the clock passing
// the unread limit, the page going away. The input is a program of such steps; at its end
// the sender is released and the page reads once more until the end. Checks, beyond the
// sanitizers: every body and batch is a sequence of whole records; no read hands out more
// than its buffer, and no body begins a message once it has carried its share; the messages
// reach the page in the order sent, unchanged, each once, and every one of them unless the
// page went away, whatever became of the bodies that carried them; the end record comes
// last, once; and the last read is answered.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/channel_hub.h"
#include "framework/ipc/channel_framing.h"
#include "framework/ipc/channel_stream.h"
#include "fake_platform/queued_ui_thread.h"

namespace {

using velmo::framework::ChannelBatch;
using velmo::framework::ChannelHub;
using velmo::framework::ChannelRef;
using velmo::framework::ipc::ChannelStream;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kWebview = 1;
const velmo::url::Origin kOrigin = velmo::url::Origin::from_header("https://localhost:48443");
constexpr std::uint64_t kChannel = 7;

void check(bool condition) {
  if (!condition) std::abort();
}

// The input's bytes, one at a time; zeros once it is used up.
class Program {
 public:
  explicit Program(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] bool done() const { return next_ >= bytes_.size(); }
  std::uint8_t byte() { return done() ? 0 : bytes_[next_++]; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// What the page has received: the records of each body, parsed as they arrive.
class Page {
 public:
  explicit Page(const std::deque<Bytes>& sent) : sent_(sent) {}

  // A body that may carry `share` bytes begins.
  void begin_body(std::size_t share) {
    check(partial_.empty());
    share_ = share;
    carried_ = 0;
  }

  void take(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
      check(!ended_);  // nothing follows the end record
      if (partial_.empty() && byte == velmo::framework::ipc::kRecordMessage) check(carried_ < share_);
      ++carried_;
      partial_.push_back(byte);
      if (partial_.size() < 5) continue;
      check(partial_[0] == velmo::framework::ipc::kRecordMessage || partial_[0] == velmo::framework::ipc::kRecordEnd);
      const std::size_t length = std::size_t{partial_[1]} | std::size_t{partial_[2]} << 8 |
                                 std::size_t{partial_[3]} << 16 | std::size_t{partial_[4]} << 24;
      if (partial_[0] == velmo::framework::ipc::kRecordEnd) {
        check(length == 0);
        ended_ = true;
        partial_.clear();
      } else if (partial_.size() == 5 + length) {
        message(Bytes(partial_.begin() + 5, partial_.end()));
        partial_.clear();
      }
    }
  }
  // A body or a batch ends between two records.
  void body_ended() const { check(partial_.empty()); }
  // A body cut short loses the record it was in the middle of.
  void body_cut() { partial_.clear(); }

  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] std::size_t received() const { return received_; }

 private:
  // Each message is the next one sent or a later one: in order, unchanged, at most once.
  void message(const Bytes& payload) {
    while (matched_ < sent_.size() && sent_[matched_] != payload) ++matched_;
    check(matched_ < sent_.size());
    ++matched_;
    ++received_;
  }

  const std::deque<Bytes>& sent_;
  Bytes partial_;
  std::size_t matched_ = 0;  // the sent messages up to the last one received
  std::size_t received_ = 0;
  std::size_t share_ = 0;
  std::size_t carried_ = 0;  // by the body under way
  bool ended_ = false;
};

// One streamed body and its read in progress.
struct Body {
  Body(std::shared_ptr<ChannelHub> hub, std::size_t limit)
      : stream(std::move(hub), kWebview, kOrigin, kChannel, limit) {}
  ChannelStream stream;
  Bytes buffer;
  bool reading = false;
  std::optional<std::size_t> answer;
  bool ended = false;
};

class Run {
 public:
  Run() : page_(accepted_) {}

  void step(Program& program) {
    const std::uint8_t operation = program.byte() % 9;
    // Once the page has seen the end it reads no more.
    if (page_.ended() && (operation == 2 || operation == 3 || operation == 7)) return;
    switch (operation) {
      case 0:
        send(program);
        break;
      case 1:
        sender_.reset();
        break;
      case 2:
        if (!batch_waiting_) start_body(std::size_t{program.byte()} * 16 + 1);
        break;
      case 3:
        if (body_) {
          const std::size_t small = program.byte() % 64 + 1;
          start_read(small + std::size_t{program.byte()} % 4 * 512);
        }
        break;
      case 4:
        if (body_ && body_->reading) {
          body_->stream.cancel();
          body_->reading = false;
        }
        break;
      case 5:
        ui_->run_pending();
        break;
      case 6:
        now_ += std::chrono::milliseconds(std::size_t{program.byte()} * 50);
        break;
      case 7:
        if (!body_ && !batch_waiting_) poll_batch();
        break;
      case 8:
        if (program.byte() == 0xD0) {
          hub_->drop_webview(kWebview);
          page_gone_ = true;
        }
        break;
    }
    take_answer();
  }

  // The sender goes, and the page reads until the end of the channel.
  void finish() {
    sender_.reset();
    ui_->run_pending();
    take_answer();
    check(!batch_waiting_);  // a waiting batch read is answered once the channel has ended
    if (!page_.ended() && (!body_ || body_->ended)) start_body(1024);
    // Every step below hands out at least one record, so the channel's end is near.
    for (std::size_t reads = 0; !page_.ended(); ++reads) {
      check(reads < 100000);
      if (body_->ended) start_body(1024);
      if (!body_->reading) start_read(4096);
      ui_->run_pending();
      check(take_answer());  // nothing more can come, so every read is answered now
    }
    if (!page_gone_) check(page_.received() == accepted_.size());
  }

 private:
  void send(Program& program) {
    if (!sender_) return;
    const std::size_t size = program.byte();
    Bytes payload(size * (std::size_t{program.byte()} % 4 + 1));
    ++sends_;
    // Each message differs from the others, unless it is too short to tell.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(sends_ >> (8 * (i % 4)));
    const Bytes copy = payload;
    if (sender_->send(std::move(payload))) accepted_.push_back(copy);
  }

  void start_body(std::size_t limit) {
    if (body_ && !body_->ended) page_.body_cut();
    body_.reset();
    body_ = std::make_unique<Body>(hub_, limit);
    page_.begin_body(limit);
  }

  void start_read(std::size_t size) {
    if (body_->reading || body_->ended) return;
    body_->buffer.assign(size, 0xEE);
    body_->reading = true;
    body_->answer.reset();
    body_->stream.read(body_->buffer, [body = body_.get()](std::size_t count) { body->answer = count; });
  }

  // Takes the answer of the read in progress, if it has come; false when it has not.
  bool take_answer() {
    if (!body_ || !body_->reading) return true;
    if (!body_->answer) return false;
    const std::size_t count = *body_->answer;
    body_->reading = false;
    check(count <= body_->buffer.size());
    if (count == 0) {
      body_->ended = true;
      page_.body_ended();
    } else {
      page_.take(std::span<const std::uint8_t>(body_->buffer).first(count));
    }
    return true;
  }

  void poll_batch() {
    batch_waiting_ = true;
    hub_->poll(kWebview, kOrigin, kChannel, [this](ChannelBatch batch) {
      batch_waiting_ = false;
      page_.begin_body(std::numeric_limits<std::size_t>::max());
      for (const auto& piece : velmo::framework::ipc::frame_batch(std::move(batch))) page_.take(piece);
      page_.body_ended();
    });
  }

  // The UI thread: the jobs the hub posts, run when the program says so.
  std::shared_ptr<velmo::testing::QueuedUiThread> ui_ = std::make_shared<velmo::testing::QueuedUiThread>();
  std::chrono::steady_clock::time_point now_{};
  std::shared_ptr<ChannelHub> hub_ = std::make_shared<ChannelHub>(
      ui_, velmo::framework::UnreadLimit{std::chrono::seconds(1), 4096}, [this] { return now_; });
  ChannelRef sender_ = hub_->open(kWebview, kOrigin, kChannel);
  std::deque<Bytes> accepted_;  // the messages the hub took, in the order sent
  Page page_;
  std::unique_ptr<Body> body_;
  bool batch_waiting_ = false;
  bool page_gone_ = false;
  std::uint64_t sends_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Program program({data, size});
  Run run;
  while (!program.done()) run.step(program);
  run.finish();
  return 0;
}
