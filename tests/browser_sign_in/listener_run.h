// Runs one loopback listener on a thread of its own, the way the blocking pool would, with
// a browser opener that only records the sign-in page address.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "browser_sign_in/authorization_policy.h"
#include "browser_sign_in/loopback_client.h"
#include "browser_sign_in/loopback_listener.h"
#include "support/oneshot.h"
#include "velmo/build_settings.h"

namespace velmo::browser_sign_in::testing {

inline std::string google_authorization_address() {
  return "https://" + std::string(build_settings::google_auth_host) + "/o/oauth2/v2/auth?client_id=velmo&" +
         url::serialize_form_urlencoded({{"redirect_uri", std::string(build_settings::device_app_origin) + "/"}}) +
         "&response_type=code&state=" + std::string(kState);
}

// Short enough for tests, long enough for a loaded machine.
inline ListenerTimings fast_timings() {
  ListenerTimings timings;
  timings.poll_interval = std::chrono::milliseconds(10);
  timings.wait_limit = std::chrono::seconds(120);
  timings.connection.request_line = std::chrono::milliseconds(1000);
  timings.connection.send = std::chrono::milliseconds(1000);
  return timings;
}

// Connections that wait in the accept queue of the listener on 127.0.0.1:`port`: for a
// listening socket, /proc/net/tcp reports the queue length as its rx_queue.
inline std::optional<int> pending_connections(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (local != wanted || state != "0A") continue;
    return std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

// Waits until the listener has taken every waiting connection from its queue.
inline bool wait_until_accepted(std::uint16_t port) {
  for (int i = 0; i < 2000; ++i) {
    const auto pending = pending_connections(port);
    if (pending && *pending == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class ListenerRun {
 public:
  using Outcome = Expected<std::string, SignInError>;

  explicit ListenerRun(BrowserSignIn& sign_in, ListenerTimings timings = fast_timings(),
                       const std::string& authorization = google_authorization_address())
      : sign_in_(sign_in) {
    auto accepted = accept_authorization_address(authorization);
    SignInAttempt attempt{std::move(accepted->address), std::move(accepted->state), sign_in.latest_attempt(),
                          sign_in.start_attempt()};
    auto [page_sender, page_receiver] = oneshot::make_channel<std::string>();
    thread_ = std::thread([this, attempt = std::move(attempt), timings, sender = std::move(page_sender)]() mutable {
      outcome_.emplace(run_loopback_listener(
          std::move(attempt),
          [&sender](const std::string& page) -> Expected<void, framework::BrowserOpenError> {
            std::move(sender).send(page);
            return {};
          },
          timings));
    });
    page_ = page_receiver.wait().value_or(std::string());
    port_ = port_of_sign_in_page(page_);
  }
  ~ListenerRun() {
    if (thread_.joinable()) {
      sign_in_.cancel();
      thread_.join();
    }
  }
  ListenerRun(const ListenerRun&) = delete;
  ListenerRun& operator=(const ListenerRun&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& page() const { return page_; }

  // Waits for the listener to end.
  Outcome outcome() {
    if (thread_.joinable()) thread_.join();
    return *outcome_;
  }

 private:
  BrowserSignIn& sign_in_;
  std::string page_;
  std::uint16_t port_ = 0;
  std::optional<Outcome> outcome_;
  std::thread thread_;
};

}  // namespace velmo::browser_sign_in::testing
