// Feeds one input, as a peer would send it before closing its side, to the listener's
// connection handling over a real loopback connection, and checks what comes back: nothing (a silent
// drop), the 400 response, or the 200 response together with a callback query that
// carries the expected state first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser_sign_in/connection.h"
#include "browser_sign_in/request_line.h"
#include "support/loopback_socket.h"
#include "support/posix/file_descriptor.h"

namespace {

constexpr std::string_view kExpectedState = "Abc-def_0123456789ABCDEFGHIJKLMNOPQRSTUVWXy";
// Far more than one connection is ever read, yet small enough for the connection's buffers.
constexpr std::size_t kLongestInput = 64 * 1024;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string read_all(int descriptor) {
  std::string bytes;
  char buffer[1024];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

velmo::posix::FileDescriptor connect_to(std::uint16_t port) {
  velmo::posix::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket.valid() && connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socket.close();
  }
  return socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::browser_sign_in;
  if (size > kLongestInput) return 0;
  // One listener for the whole run; each input gets a connection of its own.
  static auto listener = velmo::net::LoopbackListener::open(16);
  if (!listener) return 0;
  velmo::posix::FileDescriptor peer = connect_to(listener->port());
  if (!peer.valid()) return 0;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(write(peer.get(), input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  shutdown(peer.get(), SHUT_WR);

  velmo::net::LoopbackConnection connection;
  check(listener->wait_for_connection(std::chrono::seconds(10)) == velmo::net::LoopbackListener::Wait::ready);
  check(listener->accept(connection) == velmo::net::LoopbackListener::AcceptOutcome::connection);
  const auto result = serve_connection(connection, kExpectedState, ConnectionTimeouts{});
  connection.close();
  const std::string response = read_all(peer.get());

  if (result) {
    check(response == accepted_response());
    const std::string prefix = "?state=" + std::string(kExpectedState) + "&";
    check(result->compare(0, prefix.size(), prefix) == 0);
    const std::string_view answer = std::string_view(*result).substr(prefix.size());
    check(answer == "error=access_denied" || (answer.substr(0, 5) == "code=" && answer.size() > 5));
  } else {
    check(response.empty() || response == bad_request_response());
  }
  return 0;
}
