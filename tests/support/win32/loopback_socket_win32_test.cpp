// The Win32 half of the loopback socket seam against a Winsock client.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_socket.h"

namespace velmo::net {
namespace {

using namespace std::chrono_literals;

// Winsock for the client side of the test, for the test's whole run.
class WinsockClient {
 public:
  // Connects in the constructor and blocks until that succeeds or fails. A failure throws nothing:
  // the socket is left invalid, so a test has to check connected() before it uses the client.
  explicit WinsockClient(std::uint16_t port) {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ != INVALID_SOCKET &&
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close();
    }
  }
  ~WinsockClient() {
    // The socket must go before WSACleanup, which ends the use of Winsock that this object
    // started.
    close();
    if (started_) WSACleanup();
  }
  // A copy would close the same socket twice and call WSACleanup once too often.
  WinsockClient(const WinsockClient&) = delete;
  WinsockClient& operator=(const WinsockClient&) = delete;

  [[nodiscard]] bool connected() const { return socket_ != INVALID_SOCKET; }
  void send_text(const std::string& text) { ::send(socket_, text.data(), static_cast<int>(text.size()), 0); }
  void shutdown_sending() { ::shutdown(socket_, SD_SEND); }
  // Blocks until the other side ends its sending, when recv returns 0, or until an error returns a
  // negative count. Call it only after that side has shut down or closed.
  std::string read_until_closed() {
    std::string got;
    char buffer[256];
    for (int count; (count = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, count);
    return got;
  }
  void close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    // Marking the socket invalid makes a second close() do nothing, as when the destructor runs
    // after a failed connect.
    socket_ = INVALID_SOCKET;
  }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

// Waits first because accept() does not block. It returns a value, so it can only use EXPECT;
// after a failure the caller gets the connection in whatever state accept() left it.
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
  // With no client yet, the wait must run out and accept() must return at once, not hang.
  EXPECT_EQ(listener->wait_for_connection(1ms), LoopbackListener::Wait::timed_out);
  EXPECT_EQ(listener->accept(none), LoopbackListener::AcceptOutcome::nothing_waiting);

  WinsockClient client(port);
  ASSERT_TRUE(client.connected());
  auto connection = accept_one(*listener);
  EXPECT_TRUE(connection.is_open());
  listener->close();
  // A second client is refused once the listener is closed, although the connection accepted
  // earlier is still held.
  EXPECT_FALSE(WinsockClient(port).connected());
}

TEST(LoopbackConnection, ReceivesWithinTheWaitSendsAndEndsItsSendingSide) {
  auto listener = LoopbackListener::open(128);
  ASSERT_TRUE(listener);
  WinsockClient client(listener->port());
  ASSERT_TRUE(client.connected());
  auto connection = accept_one(*listener);

  char buffer[64];
  // Silence from an open peer is reported as timed_out, distinct from the closed outcome at the
  // end of this test.
  EXPECT_EQ(connection.receive(buffer, 1ms).kind, Received::Kind::timed_out);
  client.send_text("hello");
  const auto received = connection.receive(buffer, 20s);
  ASSERT_EQ(received.kind, Received::Kind::data);
  EXPECT_EQ(std::string(buffer, received.count), "hello");

  EXPECT_TRUE(connection.send_all("answer", Clock::now() + 20s));
  // Ending the sending side lets read_until_closed() return while the connection can still
  // receive, which the last check relies on.
  connection.shutdown_sending();
  EXPECT_EQ(client.read_until_closed(), "answer");
  client.shutdown_sending();
  EXPECT_EQ(connection.receive(buffer, 20s).kind, Received::Kind::closed);
}

}  // namespace
}  // namespace velmo::net
