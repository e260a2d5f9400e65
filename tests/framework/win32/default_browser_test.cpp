// The default browser under wine: ShellExecuteW "open" follows the https handler of the
// machine's classes, which the test points at this program (in its private wine prefix)
// playing a browser that records the address it was given.
#include "framework/default_browser.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/win32/programs.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {
namespace {

using namespace std::chrono_literals;

// Per-user and machine-wide classes share this path below their root; the helpers here read and
// write it under HKEY_LOCAL_MACHINE.
constexpr wchar_t kHttpsCommand[] = L"Software\\Classes\\https\\shell\\open\\command";

using velmo::testing::this_program;

// The null value name selects the key's default value. `size` goes in as the buffer's size in
// bytes, not characters; a missing key or a value too long for the buffer gives nullopt.
std::optional<std::wstring> read_default_value(const wchar_t* key_name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key_name, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

bool write_default_value(const wchar_t* key_name, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // A REG_SZ size is in bytes and counts the terminator, so a two-character value is written as (2
  // + 1) * 2 = 6 bytes.
  const bool written = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

class DefaultBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time from sharing a record. A leftover file must go
    // first, because recorded_address() takes the file's existence as the sign that the browser
    // ran.
    record_ = std::filesystem::temp_directory_path() / (L"velmo-browser-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove(record_);
    previous_ = read_default_value(kHttpsCommand);
    // The shell replaces %1 with the address. The quotes keep the program path, the record path
    // and the address one argument each, even with spaces in them.
    ASSERT_TRUE(write_default_value(
        kHttpsCommand, L"\"" + this_program() + L"\" --record-address \"" + record_.native() + L"\" \"%1\""));
  }
  void TearDown() override {
    if (previous_) write_default_value(kHttpsCommand, *previous_);
    std::filesystem::remove(record_);
  }

  // The address the recording browser was given, once it has written it.
  std::optional<std::string> recorded_address() const {
    // The browser is a process of its own, so its record can appear after the open call has
    // returned. The deadline turns a browser that never runs into a failed comparison instead of a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(record_)) {
        // Binary mode keeps line ends and other bytes as they were written, so the comparison is
        // exact.
        std::ifstream in(record_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::filesystem::path record_;
  std::optional<std::wstring> previous_;
};

TEST_F(DefaultBrowser, TheHttpsHandlerGetsTheAddressAsItIs) {
  // The port, the `&` separators and the escaped spaces show up any splitting, decoding or second
  // escaping on the way through the command line.
  const std::string address = "https://localhost:48443/app/windows-sign-in?port=49152&state=abc%20def&provider=google";
  ASSERT_TRUE(open_in_default_browser(address).has_value());
  EXPECT_EQ(recorded_address(), address);
}

TEST_F(DefaultBrowser, WhatIsNoWebAddressIsNotHandedToTheShell) {
  for (const char* address : {"C:\\windows\\notepad.exe", "notepad", "file:///C:/windows/notepad.exe", ""}) {
    SCOPED_TRACE(address);
    auto opened = open_in_default_browser(address);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), BrowserOpenError::not_handed_over);
  }
}

}  // namespace
}  // namespace velmo::framework
