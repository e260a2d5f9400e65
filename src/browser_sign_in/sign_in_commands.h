// The two commands of a browser sign-in, in a form the command bridge calls: arguments
// decoded, the BrowserSignIn state fetched, and a completion that answers the page.
#pragma once

#include <string>

#include "browser_sign_in/browser_sign_in.h"
#include "browser_sign_in/loopback_listener.h"
#include "framework/runtime.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::browser_sign_in {

// What desktop_sign_in needs from the application around it.
struct SignInEnvironment {
  framework::Runtime* runtime = nullptr;  // its blocking pool runs the listener
  BrowserOpener open_browser;             // the desktop's default browser in production
  Job focus_calling_window;               // asks the calling window for the focus; failures are ignored
};

// The command's answer: the callback query string, or an error code string.
using SignInCompletion = UniqueFunction<void(Expected<std::string, std::string>)>;

// Checks the address; when it is accepted, starts a new attempt (making any pending one
// stale) and runs its listener on the runtime's blocking pool. `done` is called exactly
// once: at once with "invalid_sign_in_url", or on a runtime worker when the listener ends.
// No runtime thread is held while the listener waits.
void desktop_sign_in(BrowserSignIn& sign_in, std::string authorization_url, SignInEnvironment environment,
                     SignInCompletion done);

// Makes whatever attempt is pending stale; its desktop_sign_in then fails with
// "sign_in_ended" once the listener notices.
void desktop_cancel_sign_in(BrowserSignIn& sign_in);

}  // namespace velmo::browser_sign_in
