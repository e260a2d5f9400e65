// A held deferral of a webview event: the event's answer waits until it is completed.
// Completed exactly once, by complete() or else when the owner goes, so that no request is
// left waiting for ever.
#pragma once

#include <utility>

#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

// `Deferral` is ICoreWebView2Deferral or an object with the same Complete().
template <class Deferral>
class HeldDeferral {
 public:
  HeldDeferral() = default;
  explicit HeldDeferral(velmo::win32::ComPtr<Deferral> deferral) : deferral_(std::move(deferral)) {}
  HeldDeferral(HeldDeferral&&) noexcept = default;
  HeldDeferral& operator=(HeldDeferral&& other) noexcept {
    if (this != &other) {
      complete();
      deferral_ = std::move(other.deferral_);
    }
    return *this;
  }
  HeldDeferral(const HeldDeferral&) = delete;
  HeldDeferral& operator=(const HeldDeferral&) = delete;
  ~HeldDeferral() { complete(); }

  // Lets the event's answer go; later calls do nothing.
  void complete() {
    if (!deferral_) return;
    deferral_->Complete();
    deferral_.reset();
  }
  [[nodiscard]] bool held() const { return static_cast<bool>(deferral_); }

 private:
  velmo::win32::ComPtr<Deferral> deferral_;
};

}  // namespace velmo::framework::win32
