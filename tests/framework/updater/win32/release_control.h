// Test support for updater tests under wine: what release_test_support.h gives the Linux
// tests (a temporary folder, minisign key pairs, release servers of the test's own on
// loopback), with the keys and servers made outside wine by the release server fixture
// (release_server.py), which the test asks over its plain-http control port. Signatures
// are made there by the minisign tool, and the servers are Python's, with the build's
// development certificate.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/updater/release_files.h"
#include "support/folder.h"
#include "support/win32/winsock.h"

namespace velmo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = Folder;

namespace release_control {

struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
};

// `text` with every byte but the unreserved ones percent-encoded, for a query value.
inline std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The control port the fixture wrote into its state folder; 0 when it is not running.
inline std::uint16_t control_port() {
  const auto state = nlohmann::json::parse(
      read_file(std::filesystem::path(VELMO_TEST_RELEASE_SERVER_STATE) / "server.json"), nullptr, false);
  return static_cast<std::uint16_t>(state.is_object() ? state.value("control", 0) : 0);
}

// One request to the control port on a connection of its own.
inline Reply ask(std::string_view method, const std::string& target, std::string_view body = {}) {
  const std::uint16_t port = control_port();
  if (port == 0 || !start_winsock()) return {};
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::string request = std::string(method) + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + std::string(body);
    std::string_view left = request;
    while (!left.empty()) {
      const int sent = ::send(socket, left.data(), static_cast<int>(left.size()), 0);
      if (sent <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(sent));
    }
    char buffer[4096];
    for (int count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::closesocket(socket);
  const auto head_end = received.find("\r\n\r\n");
  if (!received.starts_with("HTTP/1.") || head_end == std::string::npos || received.size() < 12) return {};
  return {std::stoi(received.substr(9, 3)), received.substr(head_end + 4)};
}

}  // namespace release_control

// A minisign key pair that the fixture made with the minisign tool, without a password.
class MinisignKeys {
 public:
  MinisignKeys() {
    const auto reply = release_control::ask("POST", "/keys");
    const auto line_end = reply.body.find('\n');
    if (reply.status != 200 || line_end == std::string::npos) return;
    id_ = reply.body.substr(0, line_end);
    public_key_ = reply.body.substr(line_end + 1);
  }
  [[nodiscard]] bool ok() const { return !id_.empty(); }
  // The configuration's form: Base64 of the public-key text.
  [[nodiscard]] std::string pubkey() const { return base64(public_key_); }

  // Base64 of the signature text of `package` with `trusted_comment`.
  [[nodiscard]] std::string sign(std::string_view package, const std::string& trusted_comment,
                                 bool legacy = false) const {
    const auto reply = release_control::ask(
        "POST",
        "/keys/" + id_ + "/sign?comment=" + release_control::encoded(trusted_comment) + (legacy ? "&legacy=1" : ""),
        package);
    if (reply.status != 200) return {};
    return base64(reply.body);
  }

 private:
  std::string id_;
  std::string public_key_;
};

// An HTTP(S) server on 127.0.0.1 with a port of its own. Responses are set per path; every
// request's path is recorded.
class ReleaseServer {
 public:
  enum class Scheme { https, http };

  explicit ReleaseServer(Scheme scheme = Scheme::https) : scheme_(scheme) {
    const auto reply =
        release_control::ask("POST", std::string("/servers?scheme=") + (scheme == Scheme::https ? "https" : "http"));
    std::istringstream words(reply.body);
    if (reply.status == 200 && words >> id_ >> port_) return;
    id_.clear();
    port_ = 0;
  }
  ~ReleaseServer() {
    if (!id_.empty()) release_control::ask("DELETE", "/servers/" + id_);
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  [[nodiscard]] bool running() const { return port_ > 0; }
  // "localhost:PORT", the name the development certificate is made out to.
  [[nodiscard]] std::string host() const { return "localhost:" + std::to_string(port_); }
  [[nodiscard]] std::string address(std::string_view path) const {
    return std::string(scheme_ == Scheme::https ? "https://" : "http://") + host() + std::string(path);
  }

  void set(const std::string& path, std::string body, std::string content_type = "application/octet-stream",
           int status = 200) {
    route(path, "&type=" + release_control::encoded(content_type) + "&status=" + std::to_string(status), body);
  }
  void redirect(const std::string& path, std::string location) {
    route(path, "&kind=redirect&location=" + release_control::encoded(location));
  }
  // Sends `body` in chunks, announcing no length.
  void set_chunked(const std::string& path, std::string body) { route(path, "&kind=chunked", body); }
  // Announces a body of `length` bytes and then ends the connection after a few.
  void set_announced(const std::string& path, std::uint64_t length) {
    route(path, "&kind=announced&length=" + std::to_string(length));
  }
  // Answers only after `delay` (or when the server stops).
  void set_slow(const std::string& path, std::string body, std::chrono::milliseconds delay) {
    route(path, "&kind=slow&type=application%2Fjson&delay_ms=" + std::to_string(delay.count()), body);
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    std::vector<std::string> paths;
    std::istringstream lines(release_control::ask("GET", "/servers/" + id_ + "/requests").body);
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
  }

 private:
  void route(const std::string& path, const std::string& how, std::string_view body = {}) {
    release_control::ask("PUT", "/servers/" + id_ + "/route?path=" + release_control::encoded(path) + how, body);
  }

  Scheme scheme_;
  std::string id_;
  int port_ = 0;
};

}  // namespace velmo::testing
