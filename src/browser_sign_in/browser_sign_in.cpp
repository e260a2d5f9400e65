/*
 * Issues attempt numbers by advancing one shared atomic counter.
 */
#include "browser_sign_in/browser_sign_in.h"

namespace velmo::browser_sign_in {

BrowserSignIn::BrowserSignIn() : latest_attempt_(std::make_shared<AttemptCounter>(0)) {}

// fetch_add returns the old value, so the first attempt is 0 + 1 = 1.
std::uint64_t BrowserSignIn::start_attempt() { return latest_attempt_->fetch_add(1, std::memory_order_seq_cst) + 1; }

void BrowserSignIn::cancel() { latest_attempt_->fetch_add(1, std::memory_order_seq_cst); }

}  // namespace velmo::browser_sign_in
