// The update client's reading of what a release server answers: the input is the whole
// HTTP response, status line, headers and body, as a server on loopback sends it to every
// request before closing the connection. The updater checks for a release with it, through
// the real HTTP client; a response that may redirect is read as a package download instead,
// whose redirects are allowed to lead back to that server only, so no input sends the client
// anywhere else. The sanitizers are the check: no crash, no leak, no undefined behaviour,
// and every request comes back.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "framework/updater/updater.h"
#include "support/loopback_socket.h"
#include "updater_key.h"

namespace {

using velmo::net::LoopbackConnection;
using velmo::net::LoopbackListener;
using velmo::net::Received;

constexpr std::size_t kLongestInput = 64 * 1024;
constexpr auto kPatience = std::chrono::seconds(10);

void check(bool condition) {
  if (!condition) std::abort();
}

// A release server on loopback that answers every request with the response of the input
// being run. It lives as long as the process: the fuzzer ends with exit(), so its thread is
// detached and holds the server's state itself.
class ResponseServer {
 public:
  static std::shared_ptr<ResponseServer> start() {
    auto listener = LoopbackListener::open(64);
    check(listener.has_value());
    auto server = std::make_shared<ResponseServer>(std::move(*listener));
    std::thread([server] { server->serve(); }).detach();
    return server;
  }

  explicit ResponseServer(LoopbackListener listener) : listener_(std::move(listener)) {}

  [[nodiscard]] std::uint16_t port() const { return listener_.port(); }

  void answer_with(std::string_view response) {
    std::lock_guard lock(mutex_);
    response_.assign(response);
  }

 private:
  void serve() {
    for (;;) {
      if (listener_.wait_for_connection(std::chrono::hours(1)) != LoopbackListener::Wait::ready) continue;
      LoopbackConnection connection;
      if (listener_.accept(connection) != LoopbackListener::AcceptOutcome::connection) continue;
      if (!read_request_head(connection)) continue;
      std::string response;
      {
        std::lock_guard lock(mutex_);
        response = response_;
      }
      (void)connection.send_all(response, velmo::net::Clock::now() + kPatience);
      connection.shutdown_sending();
      // Read on until the client closes, so that closing here resets nothing it has not read.
      char buffer[4096];
      while (connection.receive(buffer, std::chrono::seconds(1)).kind == Received::Kind::data) {
      }
    }
  }

  // The client sends a GET without a body: its head ends with an empty line.
  static bool read_request_head(LoopbackConnection& connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const Received received = connection.receive(buffer, std::chrono::seconds(1));
      if (received.kind != Received::Kind::data || head.size() > 64 * 1024) return false;
      head.append(buffer, received.count);
    }
    return true;
  }

  LoopbackListener listener_;
  std::mutex mutex_;
  std::string response_;
};

struct Client {
  std::shared_ptr<ResponseServer> server;
  std::string origin;
  velmo::framework::updater::Updater updater;
};

Client make_client() {
  // Whatever proxy the environment names, the client goes straight to loopback.
  setenv("no_proxy", "*", 1);
  auto server = ResponseServer::start();
  std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
  auto updater = velmo::framework::updater::UpdaterBuilder(
                     {{origin + "/download/linux/latest.json"}, fuzz_updater_key(), true, "passive", "0.1.2", {}})
                     .request_timeout(kPatience)
                     .build();
  check(updater.has_value());
  return {std::move(server), std::move(origin), std::move(*updater)};
}

bool may_redirect(std::string_view response) {
  constexpr std::string_view kHeader = "location";
  return std::search(response.begin(), response.end(), kHeader.begin(), kHeader.end(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }) != response.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  static const Client client = make_client();
  const std::string_view response(reinterpret_cast<const char*>(data), size);
  client.server->answer_with(response);

  if (!may_redirect(response)) {
    (void)client.updater.check();
    return 0;
  }
  auto address = velmo::url::parse(client.origin + "/download/linux/velmo-1.0.0.run");
  check(address.has_value());
  const velmo::url::Origin server_origin = address->origin();
  // No input can carry a good signature: "sig" is none.
  velmo::framework::updater::Update update{"1.0.0", std::move(*address), {}, kPatience, "c2ln", {}, {}};
  std::size_t received = 0;
  const auto downloaded = client.updater.download_to(
      update,
      [&received](std::span<const std::uint8_t> piece) -> velmo::Expected<void, std::string> {
        received += piece.size();
        return {};
      },
      [&server_origin](const velmo::url::Url& target) { return target.origin() == server_origin; });
  check(!downloaded);
  check(received <= size);
  return 0;
}
