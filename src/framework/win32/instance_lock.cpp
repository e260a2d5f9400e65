#include "framework/win32/instance_lock.h"

#include <windows.h>

#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

namespace {

// Kernel object names take no backslash after the namespace, and are limited in length.
bool usable_identifier(const std::string& identifier) {
  return !identifier.empty() && identifier.size() < 200 && identifier.find('\\') == std::string::npos;
}

}  // namespace

Expected<LockOutcome, std::string> lock_instance(const std::string& identifier, const std::wstring& hand_over_class,
                                                 HandOverHandler on_hand_over) {
  if (!usable_identifier(identifier)) return LockOutcome(NoLock{});
  const std::wstring name = velmo::win32::to_wide(identifier);
  velmo::win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
  const DWORD created = GetLastError();
  // A mutex of that name that this process may not open belongs to a running instance too.
  if (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED) return LockOutcome(HeldElsewhere{});
  if (!mutex) return LockOutcome(NoLock{});
  auto window = HandOverWindow::create(hand_over_class, name, std::move(on_hand_over));
  if (!window) return Unexpected(std::move(window.error()));
  return LockOutcome(std::make_unique<InstanceLock>(std::move(mutex), std::move(*window)));
}

}  // namespace velmo::framework::win32
