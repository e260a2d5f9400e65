#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "support/posix/file_descriptor.h"

namespace velmo::net {
namespace {

using namespace std::chrono_literals;

velmo::posix::FileDescriptor connect_to(std::uint16_t port) {
  velmo::posix::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket.valid() && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socket.close();
  }
  return socket;
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void.
LoopbackConnection accept_one(LoopbackListener& listener) {
  LoopbackConnection connection;
  EXPECT_EQ(listener.wait_for_connection(20s), LoopbackListener::Wait::ready);
  EXPECT_EQ(listener.accept(connection), LoopbackListener::AcceptOutcome::connection);
  return connection;
}

TEST(LoopbackListener, WaitsWithATimeOutAcceptsWithoutBlockingAndReleasesItsPort) {
  auto listener = LoopbackListener::open(128);
  ASSERT_TRUE(listener) << listener.error();
  const std::uint16_t port = listener->port();
  ASSERT_NE(port, 0);

  LoopbackConnection none;
  EXPECT_EQ(listener->wait_for_connection(1ms), LoopbackListener::Wait::timed_out);
  EXPECT_EQ(listener->accept(none), LoopbackListener::AcceptOutcome::nothing_waiting);
  EXPECT_FALSE(none.is_open());

  const auto client = connect_to(port);
  ASSERT_TRUE(client.valid());
  auto connection = accept_one(*listener);
  EXPECT_TRUE(connection.is_open());

  // With the listener closed, a new connect to the same port has to fail.
  listener->close();
  EXPECT_FALSE(connect_to(port).valid());
}

TEST(LoopbackConnection, ReceivesWhatArrivesWithinTheWaitAndTellsAClosedPeerFromASilentOne) {
  auto listener = LoopbackListener::open(128);
  ASSERT_TRUE(listener);
  auto client = connect_to(listener->port());
  ASSERT_TRUE(client.valid());
  auto connection = accept_one(*listener);

  char buffer[64];
  // The peer is connected but silent, which must read as timed_out and not as closed.
  EXPECT_EQ(connection.receive(buffer, 1ms).kind, Received::Kind::timed_out);

  ASSERT_EQ(::send(client.get(), "hello", 5, MSG_NOSIGNAL), 5);
  const auto received = connection.receive(buffer, 20s);
  ASSERT_EQ(received.kind, Received::Kind::data);
  EXPECT_EQ(std::string(buffer, received.count), "hello");

  ::shutdown(client.get(), SHUT_WR);
  EXPECT_EQ(connection.receive(buffer, 20s).kind, Received::Kind::closed);
}

TEST(LoopbackConnection, SendsWithinItsDeadlineWithoutASignalAndShutsDownItsSendingSide) {
  auto listener = LoopbackListener::open(128);
  ASSERT_TRUE(listener);
  auto client = connect_to(listener->port());
  ASSERT_TRUE(client.valid());
  auto connection = accept_one(*listener);

  EXPECT_TRUE(connection.send_all("answer", Clock::now() + 20s));
  connection.shutdown_sending();
  std::string got;
  char buffer[64];
  // The loop ends when recv returns 0, which needs shutdown_sending above; without it the client
  // would block here.
  for (ssize_t count; (count = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;) got.append(buffer, count);
  EXPECT_EQ(got, "answer");  // then the end: the peer read everything and saw it close

  // A peer that reads nothing: the buffers fill and the send gives up at its deadline.
  auto second_client = connect_to(listener->port());
  auto second = accept_one(*listener);
  // 64 MiB is meant to exceed what the socket buffers take while nobody reads.
  EXPECT_FALSE(second.send_all(std::string(64 << 20, 'x'), Clock::now() + 200ms));

  // A peer that has gone: no SIGPIPE (which would end this test), just a failed send.
  client.close();
  bool sent = true;
  // The first sends may still succeed, since the kernel accepts data before it learns that the
  // peer is gone, so the test repeats until one fails.
  for (int i = 0; i < 100 && sent; ++i) sent = connection.send_all(std::string(4096, 'y'), Clock::now() + 1s);
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace velmo::net
