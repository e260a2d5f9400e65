// Being the one running instance of an application identifier: a named mutex in the
// session, held for the life of the instance, with the hand-over window that later starts
// deliver their command lines to.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "framework/win32/hand_over.h"
#include "support/expected.h"
#include "support/win32/unique_handle.h"

namespace velmo::framework::win32 {

class InstanceLock {
 public:
  InstanceLock(velmo::win32::UniqueHandle mutex, std::unique_ptr<HandOverWindow> window)
      : mutex_(std::move(mutex)), window_(std::move(window)) {}

 private:
  velmo::win32::UniqueHandle mutex_;
  std::unique_ptr<HandOverWindow> window_;
};

// Another instance holds the identifier.
struct HeldElsewhere {};
// The identifier cannot name a kernel object; the program runs as the only one.
struct NoLock {};

using LockOutcome = std::variant<std::unique_ptr<InstanceLock>, HeldElsewhere, NoLock>;

// Takes the identifier for this process, with a hand-over window of `hand_over_class` and
// `on_hand_over` for the command lines of later starts (called on this thread, from its
// message loop). An error means the identifier was free but the hand-over window could
// not be made.
[[nodiscard]] Expected<LockOutcome, std::string> lock_instance(const std::string& identifier,
                                                               const std::wstring& hand_over_class,
                                                               HandOverHandler on_hand_over);

}  // namespace velmo::framework::win32
