// Load and faults on the loopback listener of one sign-in attempt.
//
//   sign_in_load [connections]
//
// The program runs one attempt with the listener's real timings. Its "browser" is a second
// process (this program again, as "client") that opens the given number of connections
// (default 1000) to the listener, in rotation: bad request lines, connections closed
// without a byte, half-sent lines, resets, and now and then one that sends nothing and
// waits to be dropped; then it sends the proper callback. The client samples the
// listener process's resident memory and open descriptors as it goes. At the end the
// program checks the attempt's result and that the port refuses connections, prints the
// figures and exits 0 when everything held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browser_sign_in/authorization_policy.h"
#include "browser_sign_in/loopback_listener.h"
#include "browser_sign_in/request_line.h"
#include "support/posix/file_descriptor.h"
#include "velmo/build_settings.h"

extern char** environ;

namespace {

using Socket = velmo::posix::FileDescriptor;

constexpr std::string_view kState = "Abc-def_0123456789ABCDEFGHIJKLMNOPQRSTUVWXy";
constexpr int kIdleEvery = 200;  // each idle connection holds the listener for its receive time-out

Socket connect_to(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket.valid() && connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socket.close();
  }
  return socket;
}

void send_text(const Socket& socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = send(socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string read_until_closed(const Socket& socket) {
  timeval timeout{10, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  char buffer[1024];
  for (;;) {
    const ssize_t count = recv(socket.get(), buffer, sizeof buffer, 0);
    if (count <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(count));
  }
}

struct Sample {
  long resident_kib = 0;
  long descriptors = 0;
};

Sample sample_process(pid_t pid) {
  Sample sample;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> sample.resident_kib;
      break;
    }
    status.ignore(4096, '\n');
  }
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++sample.descriptors;
  }
  return sample;
}

int run_client(std::uint16_t port, int connections) {
  const pid_t listener = getppid();
  const std::string bad_request(velmo::browser_sign_in::bad_request_response());
  const std::string ok(velmo::browser_sign_in::accepted_response());
  int refused = 0, answered_400 = 0, unexpected = 0, dropped_idle = 0;
  std::vector<std::pair<int, Sample>> samples{{0, sample_process(listener)}};
  const auto started = std::chrono::steady_clock::now();

  for (int i = 0; i < connections; ++i) {
    const Socket socket = connect_to(port);
    if (!socket.valid()) {
      ++refused;
      continue;
    }
    if (i % kIdleEvery == kIdleEvery - 1) {
      // Sends nothing: dropped without a response once the listener's read times out.
      if (read_until_closed(socket).empty())
        ++dropped_idle;
      else
        ++unexpected;
    } else {
      switch (i % 4) {
        case 0:  // a bad request line
          send_text(socket, "GET /velmo/sign-in?state=" + std::to_string(i) + "&code=c HTTP/1.1\r\n");
          if (read_until_closed(socket) == bad_request)
            ++answered_400;
          else
            ++unexpected;
          break;
        case 1:  // connects and closes without a byte
          break;
        case 2:  // half a line, then the writing side closes
          send_text(socket, "GET /velmo/sign-in?state=");
          shutdown(socket.get(), SHUT_WR);
          if (read_until_closed(socket) == bad_request)
            ++answered_400;
          else
            ++unexpected;
          break;
        case 3: {  // half a line, then a reset
          send_text(socket, "GET /velmo/sign-in?co");
          const linger abort_on_close{1, 0};
          setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
          break;
        }
      }
    }
    if (i + 1 == 100 || i + 1 == connections) samples.emplace_back(i + 1, sample_process(listener));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const Socket good = connect_to(port);
  send_text(good, "GET /velmo/sign-in?state=" + std::string(kState) + "&code=load-test HTTP/1.1\r\n");
  const bool callback_answered = read_until_closed(good) == ok;

  std::printf("client: %d connections in %.2f s: %d answered 400, %d idle dropped, %d refused, %d unexpected\n",
              connections, seconds, answered_400, dropped_idle, refused, unexpected);
  for (const auto& [after, sample] : samples) {
    std::printf("listener after %4d connections: resident %ld KiB, %ld open descriptors\n", after, sample.resident_kib,
                sample.descriptors);
  }
  std::printf("client: callback answered 200: %s\n", callback_answered ? "yes" : "no");
  const bool memory_flat = samples.back().second.resident_kib - samples[1].second.resident_kib < 512;
  const bool descriptors_flat = samples.back().second.descriptors <= samples.front().second.descriptors + 1;
  std::printf("client: memory flat from 100 to %d connections: %s; descriptors flat: %s\n", connections,
              memory_flat ? "yes" : "no", descriptors_flat ? "yes" : "no");
  return refused == 0 && unexpected == 0 && callback_answered && memory_flat && descriptors_flat ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmo::browser_sign_in;
  if (argc == 4 && std::string_view(argv[1]) == "client") {
    return run_client(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
  }
  const int connections = argc > 1 ? std::atoi(argv[1]) : 1000;

  const std::string authorization = "https://" + std::string(velmo::build_settings::google_auth_host) +
                                    "/o/oauth2/v2/auth?" +
                                    velmo::url::serialize_form_urlencoded(
                                        {{"redirect_uri", std::string(velmo::build_settings::device_app_origin) + "/"},
                                         {"state", std::string(kState)}});
  auto accepted = accept_authorization_address(authorization);
  if (!accepted) return 2;
  BrowserSignIn sign_in;
  SignInAttempt attempt{std::move(accepted->address), std::move(accepted->state), sign_in.latest_attempt(),
                        sign_in.start_attempt()};

  pid_t client = -1;
  std::uint16_t port = 0;
  const auto outcome = run_loopback_listener(
      std::move(attempt), [&](const std::string& page) -> velmo::Expected<void, velmo::framework::BrowserOpenError> {
        const auto parsed = velmo::url::parse(page);
        for (const auto& [name, value] : velmo::url::parse_form_urlencoded(parsed->query().value_or(""))) {
          if (name == "port") port = static_cast<std::uint16_t>(std::stoul(value));
        }
        std::string port_text = std::to_string(port), count_text = std::to_string(connections);
        char* client_argv[] = {argv[0], const_cast<char*>("client"), port_text.data(), count_text.data(), nullptr};
        if (posix_spawn(&client, argv[0], nullptr, nullptr, client_argv, environ) != 0) {
          return velmo::Unexpected(velmo::framework::BrowserOpenError::not_handed_over);
        }
        return {};
      });

  int client_status = 0;
  if (client > 0) waitpid(client, &client_status, 0);
  const bool result_right = outcome && *outcome == "?state=" + std::string(kState) + "&code=load-test";
  const bool port_closed = !connect_to(port).valid();
  std::printf("listener: result %s; port %u refuses connections afterwards: %s\n",
              outcome ? outcome->c_str() : std::string(error_code(outcome.error())).c_str(), port,
              port_closed ? "yes" : "no");
  const bool client_ok = WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0;
  return result_right && port_closed && client_ok ? 0 : 1;
}
