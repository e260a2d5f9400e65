#include "framework/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/win32/ui_thread.h"
#include "support/win32/programs.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {
namespace {

using velmo::testing::pump_messages_until_exit;
using velmo::testing::start_program;
using velmo::testing::this_program;

// Starts this program as a later start whose plug-in finds `identifier` taken, and runs
// this thread's messages (the running instance's hand-over window) until it ends.
DWORD run_later_start(const std::string& identifier, const std::wstring& tail) {
  const auto process =
      start_program(L"\"" + this_program() + L"\" --plugin-start " + velmo::win32::to_wide(identifier) + L" " + tail);
  if (!process) return 99;
  const DWORD status = pump_messages_until_exit(process.get());
  // What the hand-over posted to the UI thread's loop.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  return status;
}

struct SecondStart {
  std::string identifier;  // as the handler's application handle names it
  std::vector<std::string> arguments;
  std::string working_directory;
};

TEST(SingleInstancePlugin, ALaterStartHandsOverToTheRunningInstanceAndEndsWithZero) {
  AppConfig config;
  config.identifier = "org.example.plugin." + std::to_string(GetCurrentProcessId());
  const std::string identifier = config.identifier;
  const auto queue = win32::UiThreadQueue::create();
  ASSERT_TRUE(queue.has_value());
  const AppHandle app(std::make_shared<AppShared>(std::move(config), std::nullopt, *queue));
  std::vector<SecondStart> starts;
  auto plugin = single_instance_plugin(
      [&](const AppHandle& handle, std::vector<std::string> arguments, std::string working_directory) {
        // On a later turn of the loop, not inside the message the later start sent and
        // waits on: what the handler does may take long or call into other components.
        EXPECT_FALSE(InSendMessage());
        starts.push_back({handle.config().identifier, std::move(arguments), std::move(working_directory)});
      });
  ASSERT_TRUE(plugin->initialise(app).has_value());
  const std::string link = "velmo-desktop://join?booking=0b7e4b3a-95a3-4c1e-8d1c-2f3b5a6c7d8e";
  // The later start never gets past the plug-in: it does not end with 4.
  EXPECT_EQ(run_later_start(identifier, velmo::win32::to_wide(link)), 0u);
  EXPECT_EQ(run_later_start(identifier, L""), 0u);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].identifier, identifier);
  ASSERT_EQ(starts[0].arguments.size(), 4u);
  EXPECT_EQ(starts[0].arguments[3], link);
  EXPECT_EQ(starts[1].arguments.size(), 3u);
  EXPECT_FALSE(starts[0].working_directory.empty());
}

}  // namespace
}  // namespace velmo::framework
