// Reading a command-scheme request's body on the UI thread's main context: the loop goes on
// while bytes are awaited, the read stops at the limit, and failures are reported.
#include "framework/gtk/request_body.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "framework/gtk/ui_thread.h"

namespace velmo::framework::gtk {
namespace {

using Body = Expected<std::string, ipc::BodyError>;

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    if (write_end >= 0) close(write_end);
  }
  // The read end, owned by the stream from now on.
  GObjectPtr<GInputStream> stream() { return GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(read_end, TRUE)); }
  void write_all(const std::string& text) const {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(write_end, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void close_writer() {
    close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

// Runs the default main context until `body` has a value.
void run_until(const std::optional<Body>& body) {
  while (!body) g_main_context_iteration(nullptr, TRUE);
}

ipc::BodyDone into(std::optional<Body>& body) {
  return [&body](Body result) { body = std::move(result); };
}

TEST(ReadBodyAsync, TheUiThreadRunsOnWhileTheBodyIsAwaited) {
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  std::optional<Body> body;
  read_body_async(pipe.stream(), 1024, into(body));
  EXPECT_FALSE(body);
  // The writer starts only once the loop has turned with the read still waiting: a read that
  // held the UI thread would never get here.
  bool turned_while_waiting = false;
  std::thread writer;
  post_to_main_context([&] {
    turned_while_waiting = !body;
    writer = std::thread([&pipe] {
      pipe.write_all("{\"first\":");
      pipe.write_all("1}");
      pipe.close_writer();
    });
  });
  run_until(body);
  writer.join();
  EXPECT_TRUE(turned_while_waiting);
  ASSERT_TRUE(*body);
  EXPECT_EQ(**body, "{\"first\":1}");
}

TEST(ReadBodyAsync, StopsAtTheLimitWithoutWaitingForTheRest) {
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  // More than the limit, and the writer stays open: reading on would wait for ever.
  pipe.write_all(std::string(1001, 'x'));
  std::optional<Body> body;
  read_body_async(pipe.stream(), 1000, into(body));
  run_until(body);
  ASSERT_FALSE(*body);
  EXPECT_EQ(body->error(), ipc::BodyError::too_large);
}

TEST(ReadBodyAsync, ABodyOfManyReadsArrivesWhole) {
  std::string text(300 * 1024, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  std::optional<Body> body;
  read_body_async(GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes)), text.size(),
                  into(body));
  run_until(body);
  ASSERT_TRUE(*body);
  EXPECT_EQ(**body, text);

  std::optional<Body> none;
  read_body_async(GObjectPtr<GInputStream>(), 10, into(none));
  ASSERT_TRUE(none && *none);
  EXPECT_EQ(**none, "");
}

TEST(ReadBodyAsync, AFailedReadIsReported) {
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  // Reading from the sending end of a pipe fails.
  auto wrong_end = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(dup(pipe.write_end), TRUE));
  close(pipe.read_end);
  std::optional<Body> body;
  read_body_async(std::move(wrong_end), 1000, into(body));
  run_until(body);
  ASSERT_FALSE(*body);
  EXPECT_EQ(body->error(), ipc::BodyError::unreadable);
}

}  // namespace
}  // namespace velmo::framework::gtk
