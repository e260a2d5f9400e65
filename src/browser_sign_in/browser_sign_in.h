// The shared sign-in state: one counter that numbers the accepted sign-in attempts. An
// attempt is current while the counter equals its number; any later increment (a newer
// attempt or a cancel) makes it stale for good. The counter is reference-counted so that
// each running listener can keep reading it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace velmo::browser_sign_in {

using AttemptCounter = std::atomic<std::uint64_t>;

class BrowserSignIn {
 public:
  BrowserSignIn();
  BrowserSignIn(const BrowserSignIn&) = delete;
  BrowserSignIn& operator=(const BrowserSignIn&) = delete;

  // Advances the counter and returns the new value, the number of the attempt it starts.
  [[nodiscard]] std::uint64_t start_attempt();
  // Advances the counter without starting an attempt, so whatever is pending goes stale.
  void cancel();

  [[nodiscard]] std::shared_ptr<const AttemptCounter> latest_attempt() const { return latest_attempt_; }

 private:
  std::shared_ptr<AttemptCounter> latest_attempt_;
};

}  // namespace velmo::browser_sign_in
