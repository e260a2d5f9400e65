/*
 * Turns an authorization address into a numbered attempt, hands the blocking listener to the
 * runtime and translates its outcome into the page's answer. Cancelling does not stop that task
 * directly: it changes the shared attempt state, which the listener polls, and the failure comes
 * back through the completion of the original call.
 */
#include "browser_sign_in/sign_in_commands.h"

#include <utility>

#include "browser_sign_in/authorization_policy.h"

namespace velmo::browser_sign_in {

namespace {

Unexpected<std::string> failure(SignInError error) { return Unexpected(std::string(error_code(error))); }

}  // namespace

void desktop_sign_in(BrowserSignIn& sign_in, std::string authorization_url, SignInEnvironment environment,
                     SignInCompletion done) {
  auto accepted = accept_authorization_address(authorization_url);
  if (!accepted) {
    done(failure(SignInError::invalid_sign_in_url));
    return;
  }
  // Only an accepted address starts an attempt, so a refused one leaves a pending attempt alone.
  std::string expected_state = std::move(accepted->state);
  const std::uint64_t attempt_number = sign_in.start_attempt();
  SignInAttempt attempt{std::move(accepted->address), std::move(expected_state), sign_in.latest_attempt(),
                        attempt_number};

  using ListenerOutcome = Expected<std::string, SignInError>;
  environment.runtime->spawn_blocking<ListenerOutcome>(
      [attempt = std::move(attempt), open_browser = std::move(environment.open_browser)]() mutable {
        return run_loopback_listener(std::move(attempt), std::move(open_browser));
      },
      [focus = std::move(environment.focus_calling_window),
       done = std::move(done)](framework::TaskResult<ListenerOutcome> outcome) mutable {
        // This outer failure means the task itself gave no result; the listener's own errors sit
        // one level further in.
        if (!outcome) {
          done(failure(SignInError::sign_in_unavailable));
          return;
        }
        if (!*outcome) {
          done(failure(outcome->error()));
          return;
        }
        // A callback reporting access_denied also gets here, since the listener returns it as a
        // query string, not as an error.
        if (focus) focus();
        done(std::move(**outcome));
      });
}

void desktop_cancel_sign_in(BrowserSignIn& sign_in) { sign_in.cancel(); }

}  // namespace velmo::browser_sign_in
