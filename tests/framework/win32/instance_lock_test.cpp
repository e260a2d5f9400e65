#include "framework/win32/instance_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "framework/win32/window_finder.h"
#include "support/win32/programs.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {
namespace {

using testing::kHandOverClass;
using velmo::testing::pump_messages_until_exit;
using velmo::testing::start_program;
using velmo::testing::this_program;

// The process id keeps runs at the same time from competing for one lock.
std::string unique_identifier(const char* name) {
  return std::string("org.example.instance.") + name + "." + std::to_string(GetCurrentProcessId());
}

// Starts this program as a later start of `identifier`, with `tail` after it, and runs this
// thread's messages until it ends; returns its exit status.
DWORD run_second_start(const std::string& identifier, const std::wstring& tail) {
  const auto process =
      start_program(L"\"" + this_program() + L"\" --second-start " + velmo::win32::to_wide(identifier) + L" " + tail);
  if (!process) return 99;
  return pump_messages_until_exit(process.get());
}

TEST(InstanceLock, ALaterStartFindsTheLockHeldAndHandsItsCommandLineOver) {
  const std::string identifier = unique_identifier("held");
  std::optional<HandOver> received;
  auto outcome =
      lock_instance(identifier, kHandOverClass, [&](HandOver hand_over) { received = std::move(hand_over); });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*outcome));
  EXPECT_EQ(run_second_start(identifier, L"velmo-desktop://join?coach=1"), 0u);
  ASSERT_TRUE(received.has_value());
  ASSERT_EQ(received->arguments.size(), 4u);
  EXPECT_EQ(received->arguments[1], "--second-start");
  EXPECT_EQ(received->arguments[3], "velmo-desktop://join?coach=1");
  // A second lock of the same identifier, even in this process, is refused too.
  auto again = lock_instance(identifier, kHandOverClass, {});
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<HeldElsewhere>(*again));
}

TEST(InstanceLock, TheIdentifierIsFreeOnceTheLockIsGone) {
  const std::string identifier = unique_identifier("released");
  {
    auto outcome = lock_instance(identifier, kHandOverClass, {});
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*outcome));
  }
  // The later start now takes the lock itself instead of handing over.
  EXPECT_EQ(run_second_start(identifier, L""), 4u);
  auto outcome = lock_instance(identifier, kHandOverClass, {});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*outcome));
}

TEST(InstanceLock, AnIdentifierThatCannotNameAKernelObjectTakesNoLock) {
  for (const std::string& identifier : {std::string(), std::string("org\\example"), std::string(300, 'a')}) {
    SCOPED_TRACE(identifier.size());
    auto outcome = lock_instance(identifier, kHandOverClass, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(std::holds_alternative<NoLock>(*outcome));
  }
}

}  // namespace
}  // namespace velmo::framework::win32
