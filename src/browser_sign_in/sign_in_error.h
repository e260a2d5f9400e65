// The failures of a browser sign-in, and the error codes that the device app sees.
#pragma once

#include <string_view>

namespace velmo::browser_sign_in {

enum class SignInError {
  invalid_sign_in_url,  // the authorization address is not one the shell opens
  sign_in_unavailable,  // the listener or the browser launch failed, or the task ended abnormally
  sign_in_ended,        // the attempt was cancelled or superseded, or its deadline passed
};

[[nodiscard]] constexpr std::string_view error_code(SignInError error) {
  switch (error) {
    case SignInError::invalid_sign_in_url:
      return "invalid_sign_in_url";
    case SignInError::sign_in_unavailable:
      return "sign_in_unavailable";
    case SignInError::sign_in_ended:
      return "sign_in_ended";
  }
  return "sign_in_unavailable";
}

}  // namespace velmo::browser_sign_in
