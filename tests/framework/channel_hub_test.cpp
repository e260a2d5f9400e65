#include "framework/channel_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "fake_platform/queued_ui_thread.h"

namespace velmo::framework {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> list) { return list; }

constexpr std::uint64_t webview = 1;
const url::Origin origin = url::Origin::from_header("https://localhost:48443");

// One poll's answer, once it has come.
struct Poll {
  // Empty means the poll is still waiting. That differs from a batch without messages, which is a
  // real answer: the end, or a poll replaced by a newer one.
  std::optional<ChannelBatch> batch;
  ChannelDelivery delivery() {
    // Captures this, so the Poll has to stay where it is until the hub has answered it.
    return [this](ChannelBatch answer) { batch = std::move(answer); };
  }
};

class ChannelHubTest : public ::testing::Test {
 protected:
  std::shared_ptr<velmo::testing::QueuedUiThread> ui_thread = std::make_shared<velmo::testing::QueuedUiThread>();
  velmo::testing::QueuedUiThread& ui = *ui_thread;
  // Declared after ui_thread because its initialiser reads that member. No limit or clock is
  // passed, so these tests run with the hub's defaults.
  ChannelHub hub{ui_thread};
};

TEST_F(ChannelHubTest, QueuedMessagesArriveInOrderThenTheEnd) {
  ChannelRef channel = hub.open(webview, origin, 7);
  EXPECT_TRUE(channel->send(bytes({1})));
  EXPECT_TRUE(channel->send(bytes({2, 2})));
  // A message without bytes still counts as a message: it must arrive as the third entry, not
  // vanish or be taken for the end.
  EXPECT_TRUE(channel->send(bytes({})));

  Poll first;
  hub.poll(webview, origin, 7, first.delivery());
  ASSERT_TRUE(first.batch);
  EXPECT_EQ(first.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}, {2, 2}, {}}));
  EXPECT_FALSE(first.batch->closed);

  Poll second;
  hub.poll(webview, origin, 7, second.delivery());
  EXPECT_FALSE(second.batch) << "nothing queued: the poll waits";
  // Releasing the last reference is what closes a channel. As a poll is waiting, the end travels
  // as a UI job and needs the run_pending() that follows.
  channel.reset();
  ui.run_pending();
  ASSERT_TRUE(second.batch);
  EXPECT_TRUE(second.batch->messages.empty());
  EXPECT_TRUE(second.batch->closed);
  // Once the end is delivered the hub forgets the channel.
  EXPECT_EQ(hub.open_channels(), 0U);
}

TEST_F(ChannelHubTest, WaitingPollGetsTheNextMessagesOnTheUiThread) {
  ChannelRef channel = hub.open(webview, origin, 7);
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  std::thread sender([&] {
    channel->send(bytes({1}));
    channel->send(bytes({2}));
  });
  // Joined before poll.batch is read, so both sends are complete and the check below shows that
  // neither delivered on the sender's thread.
  sender.join();
  EXPECT_FALSE(poll.batch) << "delivered only by the UI thread";
  ui.run_pending();
  ASSERT_TRUE(poll.batch);
  // Two sends before the UI thread ran are gathered into one batch, as one poll takes a single
  // answer.
  EXPECT_EQ(poll.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}, {2}}));
}

TEST_F(ChannelHubTest, EndComesAfterEveryMessageSentBeforeIt) {
  ChannelRef channel = hub.open(webview, origin, 7);
  channel->send(bytes({1}));
  channel->send(bytes({2}));
  // No poll is waiting, so the end is kept behind the two messages, and the next poll gets all of
  // it at once without a UI job being run.
  channel.reset();
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  ASSERT_TRUE(poll.batch);
  EXPECT_EQ(poll.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}, {2}}));
  EXPECT_TRUE(poll.batch->closed);
}

TEST_F(ChannelHubTest, PayloadBytesAreMovedNotCopied) {
  ChannelRef channel = hub.open(webview, origin, 7);
  std::vector<std::uint8_t> payload(1920, 0x5a);
  // Moving a vector hands over its buffer, so the address noted here must come out in the batch. A
  // copy on the way would have storage of its own.
  const std::uint8_t* storage = payload.data();
  channel->send(std::move(payload));
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  ASSERT_TRUE(poll.batch);
  ASSERT_EQ(poll.batch->messages.size(), 1U);
  EXPECT_EQ(poll.batch->messages[0].data(), storage);
}

TEST_F(ChannelHubTest, OpeningAgainWhileHeldGivesTheSameEnd) {
  ChannelRef first = hub.open(webview, origin, 7);
  ChannelRef second = hub.open(webview, origin, 7);
  // Both references share one end, so releasing the first must not close the channel; the end
  // comes with the release of the second.
  EXPECT_EQ(first, second);
  first.reset();
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  EXPECT_FALSE(poll.batch) << "still held by the second reference";
  second.reset();
  ui.run_pending();
  ASSERT_TRUE(poll.batch);
  EXPECT_TRUE(poll.batch->closed);
}

// A frame with an opaque origin cannot be told from another one: it gets no channel that
// another such frame, or a tuple-origin frame of the same number, could read.
TEST_F(ChannelHubTest, AFrameWithAnOpaqueOriginHasNoChannels) {
  const url::Origin opaque = url::Origin::from_header("null");
  ChannelRef owned = hub.open(webview, origin, 7);
  ChannelRef unowned = hub.open(webview, opaque, 7);
  EXPECT_NE(owned, unowned);
  EXPECT_FALSE(unowned->send(bytes({9})));
  EXPECT_TRUE(owned->send(bytes({1})));
  EXPECT_EQ(hub.open_channels(), 1u);
  EXPECT_NE(hub.open(webview, opaque, 7), unowned) << "opened again, it is another end that holds nothing";
  hub.give_back(webview, opaque, 7, hub.page_of(webview), ChannelBatch{{{8}}, true});
  EXPECT_EQ(hub.open_channels(), 1u);

  Poll other_opaque_frame;
  hub.poll(webview, url::Origin::from_header("null"), 7, other_opaque_frame.delivery());
  ASSERT_TRUE(other_opaque_frame.batch) << "answered at once";
  EXPECT_TRUE(other_opaque_frame.batch->messages.empty());
  EXPECT_TRUE(other_opaque_frame.batch->closed);

  unowned.reset();
  ui.run_pending();
  Poll owner;
  hub.poll(webview, origin, 7, owner.delivery());
  ASSERT_TRUE(owner.batch);
  EXPECT_EQ(owner.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}}));
  EXPECT_FALSE(owner.batch->closed);
}

TEST_F(ChannelHubTest, ChannelBelongsToItsWebviewAndFrameOrigin) {
  ChannelRef channel = hub.open(webview, origin, 7);
  channel->send(bytes({1}));
  const struct {
    std::uint64_t webview;
    url::Origin origin;
    std::uint64_t id;
  } strangers[] = {
      {webview, url::Origin::from_header("https://other.example"), 7}, {2, origin, 7}, {webview, origin, 8}};
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.origin.serialize() + " " + std::to_string(stranger.webview) + " " +
                 std::to_string(stranger.id));
    Poll poll;
    hub.poll(stranger.webview, stranger.origin, stranger.id, poll.delivery());
    ASSERT_TRUE(poll.batch) << "a channel nobody holds answers the end at once";
    EXPECT_TRUE(poll.batch->messages.empty());
    EXPECT_TRUE(poll.batch->closed);
  }
  Poll owner;
  hub.poll(webview, origin, 7, owner.delivery());
  ASSERT_TRUE(owner.batch);
  EXPECT_EQ(owner.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}}));
}

TEST_F(ChannelHubTest, PageGoneEndsItsChannels) {
  ChannelRef channel = hub.open(webview, origin, 7);
  ChannelRef elsewhere = hub.open(2, origin, 7);
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  // Answers the waiting poll within the call: the batch is checked next without running any UI
  // job.
  hub.drop_webview(webview);
  ASSERT_TRUE(poll.batch);
  EXPECT_TRUE(poll.batch->closed);
  // A native end that outlives its page stays valid to call, but its sends report failure. The
  // same id in webview 2 is untouched.
  EXPECT_FALSE(channel->send(bytes({1})));
  EXPECT_TRUE(elsewhere->send(bytes({1})));
  channel.reset();
  // The channel was already ended by the drop, so releasing its reference has nothing left to
  // announce and posts no job.
  EXPECT_EQ(ui.run_pending(), 0);
  EXPECT_EQ(hub.open_channels(), 1U);
}

TEST_F(ChannelHubTest, NewerPollAnswersTheOlderWithNothing) {
  ChannelRef channel = hub.open(webview, origin, 7);
  Poll older;
  Poll newer;
  hub.poll(webview, origin, 7, older.delivery());
  hub.poll(webview, origin, 7, newer.delivery());
  ASSERT_TRUE(older.batch);
  EXPECT_TRUE(older.batch->messages.empty());
  // Not closed, although empty: the channel lives on, and the newer poll is the one that gets the
  // next message.
  EXPECT_FALSE(older.batch->closed);
  channel->send(bytes({3}));
  ui.run_pending();
  ASSERT_TRUE(newer.batch);
  EXPECT_EQ(newer.batch->messages, (std::vector<std::vector<std::uint8_t>>{{3}}));
}

// The native end is released on one thread (a hearing ending on its capture thread) while
// the page's next call opens the same channel on another. Whichever gets there first, the
// channel goes on with the new end: its messages arrive and no end comes while it is held.
TEST_F(ChannelHubTest, ReopeningWhileTheLastEndIsReleasedLosesNothing) {
  constexpr int rounds = 2000;
  for (int round = 0; round < rounds; ++round) {
    // A fresh id for each round, 100 to 2099, so nothing left from one round can affect the next.
    const std::uint64_t id = 100 + static_cast<std::uint64_t>(round);
    ChannelRef old_end = hub.open(webview, origin, id);
    // Expires as soon as the last strong reference is gone, which is before the old end's
    // destructor has finished. That lets the opener call open() in the narrow gap the test is
    // about, without keeping the end alive itself.
    const std::weak_ptr<Channel> watch = old_end;
    ChannelRef new_end;
    std::thread opener([&] {
      // Spins without sleeping, since a pause would usually miss the gap.
      while (!watch.expired()) {
      }
      new_end = hub.open(webview, origin, id);
    });
    std::thread releaser([&old_end] { old_end.reset(); });
    releaser.join();
    opener.join();
    // Runs any job the release of the old end left behind. If such a job closed the reopened
    // channel, the poll below would come back closed.
    ui.run_pending();

    ASSERT_TRUE(new_end);
    // Keeps the low eight bits, enough to tell neighbouring rounds apart: round 300 sends 44.
    const auto message = static_cast<std::uint8_t>(round);
    EXPECT_TRUE(new_end->send(bytes({message})));
    Poll poll;
    hub.poll(webview, origin, id, poll.delivery());
    ASSERT_TRUE(poll.batch) << "round " << round;
    ASSERT_EQ(poll.batch->messages, std::vector<std::vector<std::uint8_t>>{{message}}) << "round " << round;
    ASSERT_FALSE(poll.batch->closed) << "round " << round << ": ended while the new end holds it";
    new_end.reset();
    ui.run_pending();
  }
}

// Several senders at once, the UI thread polling as the page does: every message arrives
// once, each sender's in the order it sent them, and the end after all of them.
TEST_F(ChannelHubTest, ConcurrentSendersKeepTheirOrderAndTheEndComesLast) {
  constexpr int senders = 4;
  constexpr int per_sender = 2000;
  ChannelRef channel = hub.open(webview, origin, 7);
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    // Each thread owns a copy of the reference and of its number s; the channel therefore closes
    // when the last sender finishes.
    threads.emplace_back([s, end = channel] {
      for (int n = 0; n < per_sender; ++n) {
        // The counter is split into low and high byte: 1999 goes out as 207 and 7, and the
        // receiver gets 207 | (7 << 8) = 1999 back.
        end->send(
            {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(n & 0xff), static_cast<std::uint8_t>(n >> 8)});
      }
    });
  }
  channel.reset();  // the threads hold the last references

  std::vector<int> next(senders, 0);
  bool closed = false;
  int received = 0;
  while (!closed) {
    Poll poll;
    hub.poll(webview, origin, 7, poll.delivery());
    // Relies on the hub posting a job when a send or the end finds this poll waiting; without one,
    // wait_for_job() would block for good. The loop repeats because a job that ran need not have
    // answered this poll.
    while (!poll.batch) {
      ui.wait_for_job();
      ui.run_pending();
    }
    for (const auto& message : poll.batch->messages) {
      ASSERT_FALSE(closed);
      ASSERT_EQ(message.size(), 3U);
      const int sender = message[0];
      const int n = message[1] | (message[2] << 8);
      // Comparing with the exact next number catches a lost, repeated or reordered message alike.
      // Order between different senders is left open.
      ASSERT_EQ(n, next[sender]) << "sender " << sender;
      ++next[sender];
      ++received;
    }
    closed = poll.batch->closed;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(received, senders * per_sender);
}

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  // The returned function reads this object at each call, so the clock must outlive the hub that
  // holds it; the tests declare it first for that reason.
  SteadyClock reader() {
    return [this] { return now; };
  }
};

// The unread limit: each step sends a message of `size` bytes `after` the previous step; a
// step with `read` set first takes everything queued, as a read of the page does. The
// channel ends at the first send that would leave too much unread.
struct UnreadStep {
  std::chrono::milliseconds after;
  std::size_t size;
  bool read = false;
};

// A row's steps run in order against a new hub and clock, so each starts at time zero with nothing
// unread.
struct UnreadCase {
  const char* name;
  std::vector<UnreadStep> steps;
  std::size_t delivered;  // messages the page receives
  bool ends;              // whether the end follows them
};

TEST(ChannelHubUnreadLimit, ChannelEndsAfterWhatThePageLeftUnread) {
  using std::chrono::milliseconds;
  // Ten seconds of age and 100 bytes. Both bounds are inclusive, and they are checked when a
  // message is sent, not by a timer.
  const UnreadLimit limit{std::chrono::seconds(10), 100};
  // By age: a third send at 9000 + 1001 = 10001 ms is refused, leaving 2 messages. With a read at
  // 18000 ms the oldest unread one dates from then, so it is 9000 ms old at 27000 ms. By size: 60
  // + 40 = 100 fits, 60 + 41 = 101 ends the channel. A single 500-byte message is taken when
  // nothing else waits, but the next byte is refused.
  const std::vector<UnreadCase> cases = {
      {"the oldest unread message exactly at the age", {{milliseconds(0), 10}, {milliseconds(10000), 10}}, 2, false},
      {"the oldest unread message past the age",
       {{milliseconds(0), 10}, {milliseconds(9000), 10}, {milliseconds(1001), 10}, {milliseconds(1), 10}},
       2,
       true},
      {"a read in between starts the age again",
       {{milliseconds(0), 10}, {milliseconds(9000), 10}, {milliseconds(9000), 10, true}, {milliseconds(9000), 10}},
       4,
       false},
      {"the waiting bytes exactly at the size", {{milliseconds(0), 60}, {milliseconds(1), 40}}, 2, false},
      {"the waiting bytes past the size",
       {{milliseconds(0), 60}, {milliseconds(1), 41}, {milliseconds(1), 1}},
       1,
       true},
      {"one message larger than the size on its own", {{milliseconds(0), 500}, {milliseconds(1), 1}}, 1, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto ui_thread = std::make_shared<velmo::testing::QueuedUiThread>();
    ManualClock clock;
    ChannelHub hub(ui_thread, limit, clock.reader());
    ChannelRef channel = hub.open(webview, origin, 7);
    std::vector<std::size_t> sizes;  // what the page has received, in order
    bool closed = false;
    auto read = [&] {
      Poll poll;
      hub.poll(webview, origin, 7, poll.delivery());
      if (!poll.batch) return;  // nothing queued: the read waits
      for (const auto& message : poll.batch->messages) sizes.push_back(message.size());
      closed = closed || poll.batch->closed;
    };
    std::vector<std::size_t> accepted;
    bool refused = false;
    for (const auto& step : test.steps) {
      clock.now += step.after;
      // Before the send, so that the step's own message is judged against an empty backlog.
      if (step.read) read();
      if (channel->send(std::vector<std::uint8_t>(step.size, 0xAB))) {
        // The steps after a refusal are there for this check: even one byte must not be taken once
        // the channel has ended.
        EXPECT_FALSE(refused) << "a message was taken after the channel ended";
        accepted.push_back(step.size);
      } else {
        refused = true;
      }
    }
    // Collects what is still queued. Messages accepted before the limit was passed are not thrown
    // away; the end comes behind them.
    read();
    EXPECT_EQ(sizes, accepted) << "every message taken reaches the page, in order";
    EXPECT_EQ(sizes.size(), test.delivered);
    EXPECT_EQ(closed, test.ends);
    EXPECT_EQ(refused, test.ends);
  }
}

// An ended channel stays ended: a command that opens it again gets an end whose sends fail,
// and the page sees the end, not a channel that starts over after a gap.
TEST(ChannelHubUnreadLimit, EndedChannelStaysEndedWhenOpenedAgain) {
  auto ui_thread = std::make_shared<velmo::testing::QueuedUiThread>();
  ManualClock clock;
  ChannelHub hub(ui_thread, UnreadLimit{std::chrono::seconds(10), 1000}, clock.reader());
  ChannelRef channel = hub.open(webview, origin, 7);
  EXPECT_TRUE(channel->send(bytes({1})));
  // The first message is now 11 seconds old against a limit of 10, so the next send is refused and
  // ends the channel.
  clock.now += std::chrono::seconds(11);
  EXPECT_FALSE(channel->send(bytes({2})));
  ChannelRef again = hub.open(webview, origin, 7);
  EXPECT_FALSE(again->send(bytes({3})));
  // Both ends are released before the page reads, yet the unread message and the end must still be
  // waiting for it.
  channel.reset();
  again.reset();
  Poll poll;
  hub.poll(webview, origin, 7, poll.delivery());
  ASSERT_TRUE(poll.batch);
  EXPECT_EQ(poll.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}}));
  EXPECT_TRUE(poll.batch->closed);
  // Reading the end is what finally removes the channel from the hub.
  EXPECT_EQ(hub.open_channels(), 0U);
}

// The UI thread away (its jobs not run) while a read waits: the backlog grows in the hub,
// and past the limit the waiting read is answered with what was queued, then the end.
TEST(ChannelHubUnreadLimit, WaitingReadOfABusyUiThreadGetsTheEnd) {
  auto ui_thread = std::make_shared<velmo::testing::QueuedUiThread>();
  velmo::testing::QueuedUiThread& ui = *ui_thread;
  ManualClock clock;
  ChannelHub hub(ui_thread, UnreadLimit{std::chrono::seconds(10), 1000}, clock.reader());
  ChannelRef channel = hub.open(webview, origin, 7);
  Poll waiting;
  hub.poll(webview, origin, 7, waiting.delivery());
  // A waiting read does not make a message count as read: until the UI thread delivers it, it goes
  // on ageing in the backlog.
  EXPECT_TRUE(channel->send(bytes({1})));
  clock.now += std::chrono::seconds(5);
  EXPECT_TRUE(channel->send(bytes({2})));
  // The clock stands at 5 + 6 = 11 seconds. The second message is just 6 seconds old, but the
  // first one, sent at zero, is past the limit of 10.
  clock.now += std::chrono::seconds(6);
  EXPECT_FALSE(channel->send(bytes({3})));
  // Even the end caused by the limit is left to the UI thread; the refused send does not answer
  // the read itself.
  EXPECT_FALSE(waiting.batch);
  ui.run_pending();
  ASSERT_TRUE(waiting.batch);
  EXPECT_EQ(waiting.batch->messages, (std::vector<std::vector<std::uint8_t>>{{1}, {2}}));
  EXPECT_TRUE(waiting.batch->closed);
}

}  // namespace
}  // namespace velmo::framework
