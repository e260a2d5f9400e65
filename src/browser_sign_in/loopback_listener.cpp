/*
 * Binds the listening socket first, because its port goes into the page address, then opens the
 * browser and alternates short waits for a connection with checks that the attempt is still
 * current. Connections are served one at a time, and one that yields no callback leaves the loop
 * running. The deadline and the currency check also reach the connection code through the bounds,
 * so waiting for a request line obeys the same limits.
 */
#include "browser_sign_in/loopback_listener.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "velmo/build_settings.h"

namespace velmo::browser_sign_in {

namespace {

constexpr int kListenBacklog = 128;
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
  // Taken after the launch returns, so a slow browser start does not use up the wait.
  const auto deadline = net::Clock::now() + timings.wait_limit;

  const AttemptBounds bounds{deadline, timings.poll_interval, [&attempt] { return attempt.is_current(); }};

  if (!attempt.is_current()) return ended;
  for (;;) {
    // Each wait lasts one poll interval at most, so a cancel or a newer attempt is noticed
    // within one interval, and never runs past the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - net::Clock::now());
    // Rounding up makes 0.4 ms left count as 1 ms, so this gives up only once the deadline is
    // reached.
    if (left.count() <= 0) return ended;
    switch (listening->wait_for_connection(std::min(left, timings.poll_interval))) {
      case net::LoopbackListener::Wait::failed:
        return unavailable;
      case net::LoopbackListener::Wait::timed_out:
        break;
      case net::LoopbackListener::Wait::ready: {
        net::LoopbackConnection connection;
        switch (listening->accept(connection)) {
          case net::LoopbackListener::AcceptOutcome::failed:
            return unavailable;
          // The peer may have gone since the wait; that does not end the attempt.
          case net::LoopbackListener::AcceptOutcome::nothing_waiting:
            break;
          case net::LoopbackListener::AcceptOutcome::connection:
            if (auto result = serve_connection(connection, attempt.expected_state, timings.connection, bounds)) {
              // A callback for an attempt that has just gone stale was answered, but its
              // result is thrown away.
              if (attempt.is_current()) return std::move(*result);
            }
            break;
        }
        break;
      }
    }
    if (!attempt.is_current()) return ended;
  }
}

}  // namespace velmo::browser_sign_in
