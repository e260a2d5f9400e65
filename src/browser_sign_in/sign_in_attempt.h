// One accepted sign-in attempt, as handed to its listener task (which owns it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "browser_sign_in/browser_sign_in.h"
#include "support/url/url.h"

namespace velmo::browser_sign_in {

struct SignInAttempt {
  url::Url authorization_address;  // as parsed; the browser gets its serialisation
  std::string expected_state;      // the 43-byte state taken from the address
  std::shared_ptr<const AttemptCounter> latest_attempt;
  std::uint64_t attempt_number = 0;

  [[nodiscard]] bool is_current() const { return latest_attempt->load() == attempt_number; }
};

}  // namespace velmo::browser_sign_in
