// Starting the installer: ShellExecuteW "open" on a program that records the arguments it
// received (argument_recorder.c), so that each argument is seen to arrive whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater/detached_process.h"

namespace velmo::framework::updater {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The recorder's file, once it has appeared (it is renamed into place whole); the wait is
// bounded so that a recorder that never ran fails the test instead of hanging it.
bool wait_for(const std::filesystem::path& path) {
  for (int i = 0; i < 600 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(path);
}

TEST(StartDetached, EveryArgumentArrivesAsItWasGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"/PASSIVE"},
      {"/S"},
      {},
      {"two words", "", "tab\there"},
      {"a\"quote", "back\\slash", "trailing\\", "\\\\\"both\\\"", "C:\\Program Files\\"},
      {"caf\xc3\xa9 \xe2\x82\xac"},
  };
  const std::filesystem::path folder = std::filesystem::path(VELMO_TEST_OUTPUT_DIR) / "detached-process";
  std::filesystem::create_directories(folder);
  int index = 0;
  for (const auto& arguments : cases) {
    // A copy of the recorder per case, so that each case reads only its own record.
    const auto program = folder / ("installer-" + std::to_string(index++) + ".exe");
    const auto record = std::filesystem::path(program.string() + ".args");
    std::filesystem::remove(record);
    // Removed first: MinGW's copy_file does not overwrite.
    std::filesystem::remove(program);
    std::filesystem::copy_file(VELMO_TEST_ARGUMENT_RECORDER, program);
    SCOPED_TRACE(program.string());
    const auto started = start_detached(program, arguments);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for(record));
    EXPECT_EQ(lines_of(record), arguments);
  }
}

TEST(StartDetached, AProgramThatIsNotThereIsTheShellsErrorCode) {
  const auto started = start_detached(std::filesystem::path(VELMO_TEST_OUTPUT_DIR) / "no-such-installer.exe", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().rfind("ShellExecuteW failed with code ", 0), 0u) << started.error();
}

}  // namespace
}  // namespace velmo::framework::updater
