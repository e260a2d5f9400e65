// Feeds one input, as a peer would send it before closing its side, to the listener's
// connection handling over a socket pair, and checks what comes back: nothing (a silent
// drop), the 400 response, or the 200 response together with a callback query that
// carries the expected state first.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser_sign_in/connection.h"
#include "browser_sign_in/request_line.h"
#include "browser_sign_in/socket.h"

namespace {

constexpr std::string_view kExpectedState = "Abc-def_0123456789ABCDEFGHIJKLMNOPQRSTUVWXy";
// Far more than one connection is ever read, yet small enough for the socket pair's buffer.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::browser_sign_in;
  if (size > kLongestInput) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  Socket peer(ends[0]);
  Socket connection(ends[1]);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(write(peer.get(), input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  shutdown(peer.get(), SHUT_WR);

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
