// The loopback redirect listener of one sign-in attempt (RFC 8252, section 7.3): a TCP
// listener on 127.0.0.1, the browser opened at the device app's sign-in page with the
// listener's port and the authorization address, and a wait for the one callback request
// that carries the attempt's state and the provider's answer. Runs to completion on the
// calling thread; every call in it blocks.
#pragma once

#include <chrono>
#include <string>

#include "browser_sign_in/connection.h"
#include "browser_sign_in/sign_in_attempt.h"
#include "browser_sign_in/sign_in_error.h"
#include "framework/default_browser.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::browser_sign_in {

// Opens an address in the user's default browser.
using BrowserOpener = UniqueFunction<Expected<void, framework::BrowserOpenError>(const std::string& address)>;

// The listener's timings. The commands always use these values; tests may shorten them.
struct ListenerTimings {
  std::chrono::milliseconds poll_interval{50};    // the longest wait before the attempt is looked at again
  std::chrono::milliseconds wait_limit{300'000};  // from the browser launch to giving up
  ConnectionTimeouts connection{};                // each connection's deadlines
};

// The device app's sign-in page for a listener on `port`, or nullopt when the address
// cannot be built.
[[nodiscard]] std::optional<std::string> sign_in_page_address(std::uint16_t port,
                                                              const url::Url& authorization_address);

// The callback query string, or SignInError::sign_in_unavailable (set-up, browser launch or
// accept failed) or SignInError::sign_in_ended (stale or past the deadline). The listening
// socket is closed before this returns, on every path.
[[nodiscard]] Expected<std::string, SignInError> run_loopback_listener(SignInAttempt attempt,
                                                                       BrowserOpener open_browser,
                                                                       const ListenerTimings& timings = {});

}  // namespace velmo::browser_sign_in
