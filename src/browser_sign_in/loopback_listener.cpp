#include "browser_sign_in/loopback_listener.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "velmo/build_settings.h"

namespace velmo::browser_sign_in {

namespace {

constexpr int kListenBacklog = 128;
// Connections served at once; more wait in the listen queue until one of these finishes.
constexpr std::size_t kMostConnectionsServed = 128;
constexpr std::string_view kSignInPagePath = "/app/windows-sign-in";

}  // namespace

std::optional<std::string> sign_in_page_address(std::uint16_t port, const url::Url& authorization_address) {
  auto page = url::parse(build_settings::device_app_origin);
  if (!page) return std::nullopt;
  page->set_pathname(kSignInPagePath);
  // Form encoding keeps the authorization address a single value: its own & and = are escaped, as
  // in port=50000&authorize=https%3A%2F%2F and so on.
  page->set_search(
      url::serialize_form_urlencoded({{"port", std::to_string(port)}, {"authorize", authorization_address.href()}}));
  return page->href();
}

Expected<std::string, SignInError> run_loopback_listener(SignInAttempt attempt, BrowserOpener open_browser,
                                                         const ListenerTimings& timings) {
  const Unexpected unavailable(SignInError::sign_in_unavailable);
  const Unexpected ended(SignInError::sign_in_ended);

  auto listening = net::LoopbackListener::open(kListenBacklog);
  if (!listening) return unavailable;
  const auto page = sign_in_page_address(listening->port(), attempt.authorization_address);
  if (!page) return unavailable;
  if (!open_browser(*page)) return unavailable;
  const auto deadline = net::Clock::now() + timings.wait_limit;

  // Every accepted connection is served side by side with the others, each within its own
  // deadlines, so peers that send nothing cannot hold up the browser's callback.
  std::vector<ServedConnection> connections;
  std::vector<net::Watch> watches;
  for (;;) {
    // Once the attempt is stale no connection is taken any more; those already taken are
    // served to their end, a late callback among them answered but its result dropped.
    const bool current = attempt.is_current();
    if (!current && connections.empty()) return ended;
    auto now = net::Clock::now();
    if (now >= deadline) return ended;

    // Each wait lasts one poll interval at most, so a cancel or a newer attempt is noticed
    // within one interval, and never runs past the deadline or a connection's deadline.
    auto until = std::min(deadline, now + timings.poll_interval);
    const bool accepting = current && connections.size() < kMostConnectionsServed;
    watches.clear();
    for (const ServedConnection& served : connections) {
      watches.push_back({nullptr, &served.socket(), served.waits_to_send(), false});
      until = std::min(until, served.deadline());
    }
    if (accepting) watches.push_back({&*listening, nullptr, false, false});
    const auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now), std::chrono::milliseconds(0));
    if (net::wait_for_any(watches, wait) == net::WaitOutcome::failed) return unavailable;

    now = net::Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (watches[i].ready || now >= connections[i].deadline()) connections[i].advance(attempt.expected_state, now);
    }
    if (accepting && watches.back().ready) {
      while (connections.size() < kMostConnectionsServed) {
        net::LoopbackConnection connection;
        const auto accepted = listening->accept(connection);
        if (accepted == net::LoopbackListener::AcceptOutcome::failed) return unavailable;
        if (accepted == net::LoopbackListener::AcceptOutcome::nothing_waiting) break;
        ServedConnection& served = connections.emplace_back(std::move(connection), timings.connection, now, deadline);
        served.advance(attempt.expected_state, now);  // what it sent with its connect
      }
    }

    for (ServedConnection& served : connections) {
      auto result = served.take_result();
      if (result && attempt.is_current()) return std::move(*result);
    }
    std::erase_if(connections, [](const ServedConnection& served) { return served.finished(); });
  }
}

}  // namespace velmo::browser_sign_in
