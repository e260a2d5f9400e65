#include "framework/win32/hand_over.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/win32/window_finder.h"
#include "support/win32/programs.h"
#include "support/win32/unique_handle.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {
namespace {

using testing::kHandOverClass;
using velmo::testing::pump_messages_until_exit;
using velmo::testing::start_program;
using velmo::testing::this_program;

using namespace std::chrono_literals;

// The process id keeps test runs at the same time from finding each other's windows; `name` does
// so for the tests within a run.
std::wstring unique_identifier(const wchar_t* name) {
  return std::wstring(L"org.example.handover.") + name + L"." + std::to_wstring(GetCurrentProcessId());
}

// A path in one spelling: normalised, without a trailing separator.
std::wstring comparable(const std::filesystem::path& path) {
  // Makes "C:\temp\" and "C:\temp" equal. The length limit of 3 spares a drive root, since "C:"
  // without its separator means something else than "C:\".
  std::wstring text = path.lexically_normal().native();
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

TEST(HandOverMessage, RoundTripsAndRefusesWhatIsNoHandOver) {
  const HandOver cases[] = {
      {{"C:\\velmo.exe"}, "C:\\"},
      {{"C:\\velmo.exe", "velmo-desktop://join?session=1", "two words", ""}, "D:\\with space"},
      {{"p", "\xED\xA0\x80"}, ""},  // a lone surrogate's bytes pass as they are
  };
  for (const auto& hand_over : cases) {
    SCOPED_TRACE(hand_over.arguments.size());
    EXPECT_EQ(decode_hand_over(encode_hand_over(hand_over)), hand_over);
  }
  // The lengths are given by hand because a literal would otherwise end at its first null. The
  // refused inputs are nothing at all, 3 characters without a terminator, one terminated field
  // with no argument after it (4), and a second field that lacks its terminator (5).
  const std::string_view refused[] = {std::string_view(""), std::string_view("C:\\", 3), std::string_view("C:\\\0", 4),
                                      std::string_view("C:\\\0p", 5)};
  for (const auto data : refused) {
    SCOPED_TRACE(std::string(data));
    EXPECT_FALSE(decode_hand_over(data).has_value());
  }
}

TEST(HandOver, ASecondStartHandsItsWholeCommandLineAndDirectory) {
  const std::wstring identifier = unique_identifier(L"whole");
  std::optional<HandOver> received;
  int calls = 0;
  auto window = HandOverWindow::create(kHandOverClass, identifier, [&](HandOver hand_over) {
    received = std::move(hand_over);
    ++calls;
  });
  ASSERT_TRUE(window.has_value());
  const auto directory = std::filesystem::temp_directory_path() / L"velmo hand-over \u00e9";
  std::filesystem::create_directories(directory);
  const std::wstring tail = L"--hand-over " + identifier +
                            L" velmo-desktop://join?session=0b7e4b3a-95a3-4c1e-8d1c-2f3b5a6c7d8e \"two words\" "
                            L"\"\" caf\u00e9 \"quote\\\"d\" " +
                            std::wstring{wchar_t(0xD800), L'x'};
  auto second = start_program(L"\"" + this_program() + L"\" " + tail, directory);
  ASSERT_TRUE(second);
  EXPECT_EQ(pump_messages_until_exit(second.get()), 0u);
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(received.has_value());
  const std::vector<std::string> expected_tail = {"--hand-over", velmo::win32::to_utf8(identifier),
                                                  "velmo-desktop://join?session=0b7e4b3a-95a3-4c1e-8d1c-2f3b5a6c7d8e",
                                                  "two words", "", "caf\xC3\xA9", "quote\"d",
                                                  // Not valid Unicode, and still recognisable as such.
                                                  "\xED\xA0\x80x"};
  ASSERT_EQ(received->arguments.size(), expected_tail.size() + 1);
  // Program path first.
  EXPECT_EQ(comparable(velmo::win32::to_wide(received->arguments[0])), comparable(this_program()));
  EXPECT_EQ(std::vector<std::string>(received->arguments.begin() + 1, received->arguments.end()), expected_tail);
  EXPECT_EQ(comparable(velmo::win32::to_wide(received->working_directory)), comparable(directory));
  std::filesystem::remove(directory);
}

TEST(HandOver, WithoutARunningInstanceTheHandOverIsGivenUpAfterTheWait) {
  const HandOver hand_over{{"p"}, "C:\\"};
  EXPECT_FALSE(hand_over_to_running_instance(kHandOverClass, unique_identifier(L"absent"), hand_over, 200ms));
}

TEST(HandOver, OnlyWellFormedHandOversReachTheHandler) {
  const std::wstring identifier = unique_identifier(L"malformed");
  int calls = 0;
  auto window = HandOverWindow::create(kHandOverClass, identifier, [&](HandOver) { ++calls; });
  ASSERT_TRUE(window.has_value());
  HWND target = FindWindowExW(HWND_MESSAGE, nullptr, kHandOverClass, identifier.c_str());
  ASSERT_NE(target, nullptr);
  std::string good = encode_hand_over({{"p", "a"}, "C:\\"});
  std::string unterminated = good.substr(0, good.size() - 1);
  struct Case {
    const char* name;
    ULONG_PTR tag;
    std::string* data;
    LRESULT answer;
  };
  const Case cases[] = {
      {"another tag", kHandOverTag + 1, &good, FALSE},
      {"unterminated", kHandOverTag, &unterminated, FALSE},
      {"well formed", kHandOverTag, &good, TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COPYDATASTRUCT message{c.tag, static_cast<DWORD>(c.data->size()), c.data->data()};
    EXPECT_EQ(SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message)), c.answer);
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmo::framework::win32
