#include "framework/ipc/channel_stream.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace velmo::framework::ipc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t webview = 1;
const url::Origin origin = url::Origin::from_header("https://localhost:48443");
constexpr std::uint64_t channel_id = 7;

// The UI thread of these tests: the jobs the hub posts, run when the test says so.
class UiQueue {
 public:
  framework::UiThreadRef poster() {
    struct Poster final : framework::UiThread {
      explicit Poster(UiQueue* owner) : queue(owner) {}
      bool post(Job job) override {
        queue->jobs_.push_back(std::move(job));
        return true;
      }
      UiQueue* queue;
    };
    return std::make_shared<Poster>(this);
  }
  void run_pending() {
    while (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

 private:
  std::deque<Job> jobs_;
};

// The records of a batch read for these messages, and the end when `closed`.
Bytes records(const std::vector<Bytes>& messages, bool closed) {
  Bytes out;
  auto head = [&out](std::uint8_t kind, std::size_t size) {
    out.push_back(kind);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  };
  for (const auto& message : messages) {
    head(0, message.size());
    out.insert(out.end(), message.begin(), message.end());
  }
  if (closed) head(1, 0);
  return out;
}

// One read of a body, kept until it is answered.
struct Read {
  Bytes buffer;
  std::optional<std::size_t> count;
  explicit Read(std::size_t size) : buffer(size, 0xEE) {}
  void start(ChannelStream& stream) {
    stream.read(buffer, [this](std::size_t n) { count = n; });
  }
  [[nodiscard]] Bytes bytes() const { return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(*count)); }
};

// Reads `stream` to its end with buffers of `size`; returns the bytes and the count of each
// read, running the UI thread whenever a read waits.
std::pair<Bytes, std::vector<std::size_t>> read_to_end(ChannelStream& stream, UiQueue& ui, std::size_t size) {
  Bytes body;
  std::vector<std::size_t> counts;
  for (;;) {
    Read read(size);
    read.start(stream);
    if (!read.count) ui.run_pending();
    if (!read.count) ADD_FAILURE() << "a read waits with messages queued";
    if (!read.count || *read.count == 0) return {body, counts};
    counts.push_back(*read.count);
    const Bytes got = read.bytes();
    body.insert(body.end(), got.begin(), got.end());
  }
}

class ChannelStreamTest : public ::testing::Test {
 protected:
  UiQueue ui;
  std::shared_ptr<ChannelHub> hub = std::make_shared<ChannelHub>(ui.poster());
  ChannelRef channel = hub->open(webview, origin, channel_id);
};

// The body is the batch read's records, whatever the webview's buffer size: records are
// split only when one is larger than the buffer, and the body ends after the end record.
TEST_F(ChannelStreamTest, BodyCarriesTheRecordsWholeWhileTheyFit) {
  struct Case {
    std::size_t buffer;
    std::vector<std::size_t> counts;
  };
  const std::vector<Bytes> messages = {{1, 2, 3}, {}, Bytes(20, 9), {4}};
  const Bytes expected = records(messages, true);  // 8 + 5 + 25 + 6 + 5 bytes
  const std::vector<Case> cases = {
      {8192, {49}},            // everything at once
      {13, {13, 13, 12, 11}},  // 8+5, the large record split 13+12, then 6+5
      {26, {13, 25, 11}},      // a record that does not fit waits for the next read
      {1, std::vector<std::size_t>(49, 1)},
      {4, {4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 1, 4, 2, 4, 1}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE("buffer " + std::to_string(test.buffer));
    UiQueue ui_of_case;
    auto hub_of_case = std::make_shared<ChannelHub>(ui_of_case.poster());
    ChannelRef sender = hub_of_case->open(webview, origin, channel_id);
    for (const auto& message : messages) ASSERT_TRUE(sender->send(Bytes(message)));
    sender.reset();
    ChannelStream stream(hub_of_case, webview, origin, channel_id);
    const auto [body, counts] = read_to_end(stream, ui_of_case, test.buffer);
    EXPECT_EQ(body, expected);
    EXPECT_EQ(counts, test.counts);
  }
}

// A read with nothing queued waits; the next message answers it on the UI thread.
TEST_F(ChannelStreamTest, WaitingReadIsAnsweredByTheNextMessage) {
  ChannelStream stream(hub, webview, origin, channel_id);
  Read read(8192);
  read.start(stream);
  ui.run_pending();
  EXPECT_FALSE(read.count);
  ASSERT_TRUE(channel->send({5, 6}));
  EXPECT_FALSE(read.count) << "answered only on the UI thread";
  ui.run_pending();
  ASSERT_TRUE(read.count);
  EXPECT_EQ(read.bytes(), records({{5, 6}}, false));

  Read last(8192);
  last.start(stream);
  channel.reset();
  ui.run_pending();
  ASSERT_TRUE(last.count);
  EXPECT_EQ(last.bytes(), records({}, true));
  Read after(8192);
  after.start(stream);
  EXPECT_EQ(after.count, std::optional<std::size_t>(0));
}

// Past its limit a body ends after the last whole record, even with messages waiting; the
// next body of the channel carries on where it stopped, so nothing is lost or repeated.
TEST_F(ChannelStreamTest, BodyEndsPastItsLimitAndTheNextBodyCarriesOn) {
  ChannelStream first(hub, webview, origin, channel_id, 10);
  ASSERT_TRUE(channel->send({1}));
  Read one(8192);
  one.start(first);
  ASSERT_EQ(one.bytes(), records({{1}}, false));
  ASSERT_TRUE(channel->send({2}));
  ASSERT_TRUE(channel->send({3}));
  Read two(8192);
  two.start(first);
  ASSERT_EQ(two.bytes(), records({{2}}, false));  // 12 bytes carried: past the limit
  ASSERT_TRUE(channel->send({4}));
  Read ended(8192);
  ended.start(first);
  EXPECT_EQ(ended.count, std::optional<std::size_t>(0));

  ChannelStream second(hub, webview, origin, channel_id, 10);
  channel.reset();
  // Its share again, and the end, which may follow a full share.
  EXPECT_EQ(read_to_end(second, ui, 8192).first, records({{3}, {4}}, true));
}

// A backlog far larger than a body's share is carried a share at a time: each body ends
// within its share plus one record, and the bodies together are every message in order,
// then the end.
TEST_F(ChannelStreamTest, ABacklogIsCarriedAShareAtATime) {
  std::vector<Bytes> messages;
  for (int i = 0; i < 100; ++i) messages.push_back(Bytes(10 * 1024, static_cast<std::uint8_t>(i)));
  for (const auto& message : messages) ASSERT_TRUE(channel->send(Bytes(message)));
  channel.reset();
  Bytes all;
  int bodies = 0;
  for (; bodies < 10; ++bodies) {
    ChannelStream stream(hub, webview, origin, channel_id);
    const auto [body, counts] = read_to_end(stream, ui, 64 * 1024);
    EXPECT_LE(body.size(), kChannelStreamLimit + 5 + 10 * 1024);
    all.insert(all.end(), body.begin(), body.end());
    if (all.size() >= 5 && all[all.size() - 5] == 1) break;  // the end record came
  }
  EXPECT_EQ(all, records(messages, true));
  EXPECT_EQ(bodies, 3);  // 1,000 KiB in bodies of 26 messages (26 * 10 KiB + heads is 260 KiB)
}

// A body that ends while it holds messages it took from the hub (the webview dropped it)
// gives them back: the next body has them first, whole and in order, then what came since.
TEST_F(ChannelStreamTest, ABodyDroppedWhileHoldingMessagesGivesThemBack) {
  struct Case {
    std::size_t buffer;  // the one read of the dropped body, which takes all five messages
    std::size_t handed;  // how many of them it handed out wholly
  };
  const Case cases[] = {{8, 1}, {4, 0}, {8192, 5}};  // a record is 8 bytes
  for (const Case& test : cases) {
    SCOPED_TRACE("buffer " + std::to_string(test.buffer));
    UiQueue ui_of_case;
    auto hub_of_case = std::make_shared<ChannelHub>(ui_of_case.poster());
    ChannelRef sender = hub_of_case->open(webview, origin, channel_id);
    std::vector<Bytes> messages;
    for (std::uint8_t i = 1; i <= 5; ++i) messages.push_back({i, i, i});
    for (const auto& message : messages) ASSERT_TRUE(sender->send(Bytes(message)));
    {
      ChannelStream dropped(hub_of_case, webview, origin, channel_id);
      Read read(test.buffer);
      read.start(dropped);
      ASSERT_TRUE(read.count);
      ASSERT_EQ(*read.count, std::min<std::size_t>(test.buffer, 40));
    }
    messages.erase(messages.begin(), messages.begin() + static_cast<long>(test.handed));
    ASSERT_TRUE(sender->send({6}));
    messages.push_back({6});
    sender.reset();
    ChannelStream next(hub_of_case, webview, origin, channel_id);
    EXPECT_EQ(read_to_end(next, ui_of_case, 8192).first, records(messages, true));
  }
}

// What a body holds for a page that has gone is not kept for the webview's next page.
TEST_F(ChannelStreamTest, WhatABodyHoldsForAPageThatHasGoneIsDropped) {
  ASSERT_TRUE(channel->send({1, 1, 1}));
  ASSERT_TRUE(channel->send({2, 2, 2}));
  {
    ChannelStream old_page(hub, webview, origin, channel_id);
    Read read(8);
    read.start(old_page);
    ASSERT_EQ(read.count, std::optional<std::size_t>(8));
    hub->drop_webview(webview);
  }
  ChannelRef next_page = hub->open(webview, origin, channel_id);
  ASSERT_TRUE(next_page->send({3}));
  next_page.reset();
  ChannelStream stream(hub, webview, origin, channel_id);
  EXPECT_EQ(read_to_end(stream, ui, 8192).first, records({{3}}, true));
}

// A cancelled read is never answered and its buffer is left alone; the message that comes
// for it goes to the next read.
TEST_F(ChannelStreamTest, CancelledReadKeepsItsMessageForTheNext) {
  ChannelStream stream(hub, webview, origin, channel_id);
  Read cancelled(8192);
  cancelled.start(stream);
  stream.cancel();
  ASSERT_TRUE(channel->send({8}));
  ui.run_pending();
  EXPECT_FALSE(cancelled.count);
  EXPECT_EQ(cancelled.buffer, Bytes(8192, 0xEE));
  Read next(8192);
  next.start(stream);
  ASSERT_TRUE(next.count);
  EXPECT_EQ(next.bytes(), records({{8}}, false));
}

// A body dropped while its read waits leaves nothing behind that the next message touches:
// a message that comes for it before the next body reads goes to that body.
TEST_F(ChannelStreamTest, BodyDroppedWhileWaiting) {
  for (const bool next_reads_first : {true, false}) {
    SCOPED_TRACE(next_reads_first ? "the next body reads first" : "the message comes first");
    {
      ChannelStream stream(hub, webview, origin, channel_id);
      Read read(8192);
      read.start(stream);
      stream.cancel();
    }
    std::optional<ChannelStream> next;
    Read read(8192);
    if (next_reads_first) {
      next.emplace(hub, webview, origin, channel_id);
      read.start(*next);
    }
    ASSERT_TRUE(channel->send({9}));
    ui.run_pending();
    if (!next_reads_first) {
      next.emplace(hub, webview, origin, channel_id);
      read.start(*next);
    }
    ASSERT_TRUE(read.count);
    EXPECT_EQ(read.bytes(), records({{9}}, false));
  }
}

// Another frame's body, or one of a page that has gone, carries only the end.
TEST_F(ChannelStreamTest, OnlyTheFrameThatOwnsTheChannelReadsIt) {
  ASSERT_TRUE(channel->send({1}));
  ChannelStream foreign(hub, webview, url::Origin::from_header("https://other.example"), channel_id);
  EXPECT_EQ(read_to_end(foreign, ui, 8192).first, records({}, true));
  hub->drop_webview(webview);
  ChannelStream gone(hub, webview, origin, channel_id);
  EXPECT_EQ(read_to_end(gone, ui, 8192).first, records({}, true));
}

}  // namespace
}  // namespace velmo::framework::ipc
