// A channel's streaming body read through GIO as WebKit reads it: asynchronous reads on the
// default main context, answered as messages come, and a cancelled read.
#include "framework/gtk/channel_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/platform.h"

namespace velmo::framework::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t webview = 1;
const url::Origin origin = url::Origin::from_header("https://localhost:48443");

// One asynchronous read, answered on the default main context.
struct AsyncRead {
  Bytes buffer = Bytes(8192, 0);
  bool done = false;
  gssize count = -1;
  GError* error = nullptr;

  ~AsyncRead() { g_clear_error(&error); }
  void start(GInputStream* stream, GCancellable* cancellable) {
    g_input_stream_read_async(
        stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<AsyncRead*>(data);
          self->count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &self->error);
          self->done = true;
        },
        this);
  }
  void wait() {
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
  [[nodiscard]] Bytes bytes() const { return Bytes(buffer.begin(), buffer.begin() + count); }
};

// Lets pending idle jobs run without waiting for more.
void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

Bytes record(std::uint8_t kind, const Bytes& payload) {
  // Sized once and filled in place: GCC 12 at -O2 takes an insert after the five head
  // bytes for a write past them (-Warray-bounds).
  Bytes out(5 + payload.size(), 0);
  out[0] = kind;
  out[1] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), out.begin() + 5);
  return out;
}

class ChannelBodyTest : public ::testing::Test {
 protected:
  std::shared_ptr<ChannelHub> hub = std::make_shared<ChannelHub>(platform::default_ui_thread());
  ChannelRef channel = hub->open(webview, origin, 3);
  GObjectPtr<GInputStream> body = channel_body(std::make_unique<ipc::ChannelStream>(hub, webview, origin, 3));
};

TEST_F(ChannelBodyTest, ReadsWaitForMessagesAndTheBodyEndsAfterTheEnd) {
  AsyncRead first;
  first.start(body.get(), nullptr);
  run_pending();
  EXPECT_FALSE(first.done) << "nothing was sent yet";
  ASSERT_TRUE(channel->send({1, 2}));
  first.wait();
  EXPECT_EQ(first.error, nullptr);
  EXPECT_EQ(first.bytes(), record(0, {1, 2}));

  AsyncRead second;
  second.start(body.get(), nullptr);
  channel.reset();
  second.wait();
  EXPECT_EQ(second.bytes(), record(1, {}));

  AsyncRead last;
  last.start(body.get(), nullptr);
  last.wait();
  EXPECT_EQ(last.count, 0) << "the body has ended";
}

TEST_F(ChannelBodyTest, CancelledReadAnswersWithTheCancellationAndKeepsTheNextMessage) {
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  AsyncRead cancelled;
  cancelled.start(body.get(), cancellable.get());
  run_pending();
  g_cancellable_cancel(cancellable.get());
  cancelled.wait();
  ASSERT_NE(cancelled.error, nullptr);
  EXPECT_TRUE(g_error_matches(cancelled.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));

  ASSERT_TRUE(channel->send({7}));
  run_pending();
  AsyncRead next;
  next.start(body.get(), nullptr);
  next.wait();
  EXPECT_EQ(next.error, nullptr);
  EXPECT_EQ(next.bytes(), record(0, {7}));
}

TEST_F(ChannelBodyTest, ReadAlreadyCancelledIsAnsweredWithTheCancellation) {
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  g_cancellable_cancel(cancellable.get());
  AsyncRead read;
  read.start(body.get(), cancellable.get());
  read.wait();
  ASSERT_NE(read.error, nullptr);
  EXPECT_TRUE(g_error_matches(read.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

}  // namespace
}  // namespace velmo::framework::gtk
