// The HTTP client's session through the user's proxy settings, as Internet Options keep
// them, against a proxy on loopback that records the first line it is sent. Wine takes the
// automatic proxy access type and ignores it, so what runs here is the path of systems
// without one: the user's named proxy. The settings are this test's own wine prefix's; the
// test puts back what it found.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater/win32/proxy_session.h"

namespace velmo::framework::updater::win32 {
namespace {

constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

// The user's connection settings set to one named proxy while it lives.
class UserNamedProxy {
 public:
  explicit UserNamedProxy(const std::string& proxy) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    key_ = key;
    DWORD size = 0;
    if (RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      earlier_.emplace(size);
      RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, earlier_->data(), &size);
    }
    // The settings block: its version, a change counter, the flags (2: a named proxy), then
    // the proxy, the bypass list and the PAC address, each as a length and its characters.
    std::vector<BYTE> block;
    const auto add_word = [&](std::uint32_t word) {
      for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<BYTE>(word >> shift));
    };
    add_word(0x46);
    add_word(0);
    add_word(2);
    add_word(static_cast<std::uint32_t>(proxy.size()));
    block.insert(block.end(), proxy.begin(), proxy.end());
    add_word(0);
    add_word(0);
    block.resize(block.size() + 28, 0);
    written_ = RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size())) ==
               ERROR_SUCCESS;
  }
  ~UserNamedProxy() {
    if (key_ == nullptr) return;
    if (earlier_) {
      RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY, earlier_->data(), static_cast<DWORD>(earlier_->size()));
    } else {
      RegDeleteValueW(key_, kSettingsValue);
    }
    RegCloseKey(key_);
  }
  UserNamedProxy(const UserNamedProxy&) = delete;
  UserNamedProxy& operator=(const UserNamedProxy&) = delete;

  [[nodiscard]] bool written() const { return written_; }

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> earlier_;
  bool written_ = false;
};

// A listener on loopback that takes one connection (waiting up to 30 s) and keeps the first
// line it is sent.
class FirstLineRecorder {
 public:
  FirstLineRecorder() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { record(); });
  }
  ~FirstLineRecorder() {
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (started_) WSACleanup();
  }
  FirstLineRecorder(const FirstLineRecorder&) = delete;
  FirstLineRecorder& operator=(const FirstLineRecorder&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // Waits for the connection (or the recorder's patience) and gives its first line.
  std::string first_line() {
    if (thread_.joinable()) thread_.join();
    return line_;
  }

 private:
  void record() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval patience{30, 0};
    if (select(0, &readable, nullptr, nullptr, &patience) != 1) return;
    const SOCKET peer = accept(listener_, nullptr, nullptr);
    if (peer == INVALID_SOCKET) return;
    std::string received;
    char piece[512];
    while (received.find("\r\n") == std::string::npos) {
      const int got = recv(peer, piece, sizeof piece, 0);
      if (got <= 0) break;
      received.append(piece, static_cast<std::size_t>(got));
    }
    closesocket(peer);
    line_ = received.substr(0, received.find("\r\n"));
  }

  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::string line_;
};

TEST(ProxySession, AnHttpsRequestGoesThroughTheUsersNamedProxy) {
  FirstLineRecorder proxy;
  ASSERT_NE(proxy.port(), 0);
  UserNamedProxy setting("127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_TRUE(setting.written());
  auto session = ProxySession::open(L"Velmo proxy test", ProxyLookup::user_settings);
  ASSERT_TRUE(session.has_value());
  Internet connection(WinHttpConnect(session->get(), L"downloads.velmo.example", 443, 0));
  ASSERT_TRUE(connection);
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", L"/download/windows/latest.json", nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  ASSERT_TRUE(request);
  session->choose_proxy(request.get(), L"https://downloads.velmo.example/download/windows/latest.json");
  // The recorder ends the connection after the first line: the request itself fails.
  EXPECT_FALSE(WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
  EXPECT_EQ(proxy.first_line(), "CONNECT downloads.velmo.example:443 HTTP/1.1");
}

}  // namespace
}  // namespace velmo::framework::updater::win32
