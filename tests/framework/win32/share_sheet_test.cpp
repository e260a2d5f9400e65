// The share sheet through RoGetActivationFactory and IDataTransferManagerInterop. Wine has
// no share classes, so a fake activatable class (fake_share/) is registered in the test's
// private wine prefix; it stands for the system's sheet as far as ShowShareUIForWindow and
// the data request that the opening sheet raises.
#include "framework/share_sheet.h"

#include <gtest/gtest.h>
#include <roapi.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_share/fake_share.h"
#include "framework/win32/data_requested_handler.h"
#include "framework/win32/share_content.h"

namespace velmo::framework {
namespace {

using namespace std::chrono_literals;
using win32::testing::FakeShareRaiseFunction;
using win32::testing::FakeShareRecord;
using win32::testing::FakeShareRecordFunction;

// A hang guard, not a speed goal.
constexpr auto kHangGuard = 60s;

// RoGetActivationFactory finds a class that is not the system's own build through this key, so
// writing and deleting it switches the share sheet on and off for a test.
constexpr wchar_t kClassKey[] =
    L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\Windows.ApplicationModel.DataTransfer."
    L"DataTransferManager";

// The fake DLL is looked for in the folder of the running test program, so the tests do not depend
// on the current directory.
std::filesystem::path fake_share_dll() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the length without the terminating null, so the resize cuts the
  // buffer to the path itself; parent_path would otherwise work on a string padded with nulls.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path() / L"velmo_fake_share.dll";
}

// Tests that need the fake class call this before get_share_sheet. False means that the key could
// not be created or that one of its values could not be written.
bool register_fake_class() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring dll = fake_share_dll().native();
  const DWORD zero = 0;
  // A REG_SZ size is in bytes and counts the terminating null: a path of 40 characters is written
  // as 41 * 2 = 82 bytes. The first failed write skips the rest, and the key is closed either way.
  const bool written = RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                                      static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
                       RegSetValueExW(key, L"ActivationType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                                      sizeof zero) == ERROR_SUCCESS &&
                       RegSetValueExW(key, L"Threading", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                                      sizeof zero) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

void unregister_fake_class() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kClassKey); }

template <class Function>
Function fake_export(const char* name) {
  HMODULE dll = GetModuleHandleW(L"velmo_fake_share.dll");
  if (dll == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

FakeShareRecord* fake_record() {
  const auto function = fake_export<FakeShareRecordFunction>("velmo_fake_share_record");
  return function == nullptr ? nullptr : function();
}

std::wstring add(int n) { return L"add " + std::to_wstring(n); }
std::wstring remove(int n) { return L"remove " + std::to_wstring(n); }

// The token of the first handler this test attached.
int first_token(const FakeShareRecord& record) {
  return record.calls.empty() || !record.calls.front().starts_with(L"add ") ? -1
                                                                            : std::stoi(record.calls.front().substr(4));
}

win32::SharedStrings strings(std::string_view title, std::string_view text) {
  return {std::move(*win32::UniqueHString::from_utf8(title)), std::move(*win32::UniqueHString::from_utf8(text))};
}

bool wait_until_taken(const win32::ShareContent& content) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (content.holds_strings()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class SheetForWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // RoInitialize also succeeds when the thread was initialised before, and each success needs
    // its own RoUninitialize. A failed call must not be balanced, hence the flag.
    apartment_ = SUCCEEDED(RoInitialize(RO_INIT_SINGLETHREADED));
    window_ = CreateWindowExW(0, L"STATIC", L"share test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    // A test that destroys the window itself sets window_ to null, so that it is not destroyed
    // twice.
    if (window_ != nullptr) DestroyWindow(window_);
    unregister_fake_class();
    if (apartment_) RoUninitialize();
  }
  [[nodiscard]] NativeWindow window() const { return NativeWindow{window_}; }

  // Registers the fake class and gives its record, emptied; nullptr when that fails.
  FakeShareRecord* fake_sheet() {
    if (!register_fake_class() || window_ == nullptr) return nullptr;
    // A share for no window loads the class's DLL and removes the handler that an earlier
    // test's last share may have left attached, before the record starts afresh.
    (void)show_share_sheet(NativeWindow{reinterpret_cast<void*>(std::uintptr_t{0x1234})}, {}, {}, runtime_);
    FakeShareRecord* record = fake_record();
    if (record != nullptr) *record = {};
    return record;
  }

  Runtime runtime_{1};
  bool apartment_ = false;
  HWND window_ = nullptr;
};

TEST_F(SheetForWindow, IsUnavailableWhereTheSystemHasNoShareClass) {
  unregister_fake_class();
  const auto shown = show_share_sheet(window(), ShareData{"Title", "text"}, {}, runtime_);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), ShareSheetError::unavailable);
}

TEST_F(SheetForWindow, TheOpeningSheetGetsTheUntrimmedTitleAndTextOnce) {
  FakeShareRecord* record = fake_sheet();
  ASSERT_NE(record, nullptr);
  const std::string title = "  Meeting notes \xE2\x9C\x93 ";
  const std::string text = "Line one\r\nLine two \xF0\x9F\x8E\xB5\n" + std::string(70000, 'x');
  ASSERT_TRUE(show_share_sheet(window(), ShareData{title, text}, {}, runtime_).has_value());
  EXPECT_EQ(record->shown, 1);
  EXPECT_EQ(record->handlers_called, 1);
  EXPECT_TRUE(record->sender_given);
  EXPECT_EQ(record->title, L"  Meeting notes \u2713 ");
  EXPECT_EQ(record->text, L"Line one\r\nLine two \U0001F3B5\n" + std::wstring(70000, L'x'));
  // The handler removed itself with its token as it ran.
  const int token = first_token(*record);
  EXPECT_EQ(record->calls, (std::vector<std::wstring>{add(token), remove(token)}));
  EXPECT_EQ(record->attached, 0);
  const auto raise = fake_export<FakeShareRaiseFunction>("velmo_fake_share_raise");
  ASSERT_NE(raise, nullptr);
  raise(window_);
  EXPECT_EQ(record->handlers_called, 1);
}

// The sheet may ask for the data late, or as it opens; either way the second sheet must
// never see the first share's strings.
TEST_F(SheetForWindow, TwoSharesInQuickSuccessionGiveTheSecondSheetOnlyTheSecondNotes) {
  for (const bool sheet_asks_as_it_opens : {false, true}) {
    SCOPED_TRACE(sheet_asks_as_it_opens ? "sheet asks as it opens" : "sheet asks later");
    FakeShareRecord* record = fake_sheet();
    ASSERT_NE(record, nullptr);
    record->raise_on_show = sheet_asks_as_it_opens;
    ASSERT_TRUE(show_share_sheet(window(), ShareData{"First", "first notes"}, {}, runtime_).has_value());
    if (sheet_asks_as_it_opens) {
      EXPECT_EQ(record->title, L"First");
      EXPECT_EQ(record->text, L"first notes");
    }
    ASSERT_TRUE(show_share_sheet(window(), ShareData{"Second", "second notes"}, {}, runtime_).has_value());
    EXPECT_EQ(record->shown, 2);
    const int token = first_token(*record);
    if (sheet_asks_as_it_opens) {
      EXPECT_EQ(record->handlers_called, 2);
      EXPECT_EQ(record->attached, 0);
    } else {
      // The first handler is removed before the second is attached.
      EXPECT_EQ(record->calls, (std::vector<std::wstring>{add(token), remove(token), add(token + 1)}));
      EXPECT_EQ(record->attached, 1);
      EXPECT_EQ(record->handlers_called, 0);
      const auto raise = fake_export<FakeShareRaiseFunction>("velmo_fake_share_raise");
      ASSERT_NE(raise, nullptr);
      raise(window_);
      EXPECT_EQ(record->handlers_called, 1);
    }
    EXPECT_EQ(record->title, L"Second");
    EXPECT_EQ(record->text, L"second notes");
  }
}

TEST_F(SheetForWindow, ASheetThatFailsToShowLeavesNoHandlerAttached) {
  FakeShareRecord* record = fake_sheet();
  ASSERT_NE(record, nullptr);
  record->refuse_show = true;
  const auto shown = show_share_sheet(window(), ShareData{"Title", "text"}, {}, runtime_);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), ShareSheetError::unavailable);
  const int token = first_token(*record);
  EXPECT_EQ(record->calls, (std::vector<std::wstring>{add(token), remove(token)}));
  EXPECT_EQ(record->attached, 0);
  EXPECT_EQ(record->handlers_called, 0);
}

TEST_F(SheetForWindow, AWindowThatIsGoneIsRefused) {
  ASSERT_NE(fake_sheet(), nullptr);
  DestroyWindow(window_);
  window_ = nullptr;
  for (const NativeWindow gone : {NativeWindow{}, NativeWindow{reinterpret_cast<void*>(std::uintptr_t{0x1234})}}) {
    const auto shown = show_share_sheet(gone, ShareData{"Title", "text"}, {}, runtime_);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), ShareSheetError::invalid_window);
  }
}

// Without arguments to put the strings into, the handler fails once it has taken them: that
// tells a run that took the strings from one that found them gone.
TEST(ShareHandler, TakesTheStringsOnceAndFindsNothingOnceTheyAreDiscarded) {
  Runtime runtime(1);
  auto content = std::make_shared<win32::ShareContent>(strings("Title", "text"));
  const auto handler = win32::make_data_requested_handler(std::make_shared<win32::RegistrationTokenSlot>(), content);
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_POINTER);
  EXPECT_FALSE(content->holds_strings());
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);

  auto discarded = std::make_shared<win32::ShareContent>(strings("Title", "text"));
  const auto late = win32::make_data_requested_handler(std::make_shared<win32::RegistrationTokenSlot>(), discarded);
  win32::discard_after(runtime, discarded, 1ms);
  ASSERT_TRUE(wait_until_taken(*discarded));
  EXPECT_EQ(late->Invoke(nullptr, nullptr), S_OK);
}

TEST(ShareContentCleanup, DoesNotKeepTheContentAlive) {
  Runtime runtime(1);
  auto content = std::make_shared<win32::ShareContent>(strings("Title", "text"));
  const std::weak_ptr<win32::ShareContent> observer = content;
  win32::discard_after(runtime, content, std::chrono::hours(1));
  content.reset();
  EXPECT_TRUE(observer.expired());
}

// The handler and the clean-up race for the strings: exactly one of them gets them.
TEST(ShareContentCleanup, HandlerAndCleanupRaceAndWhoeverTakesFirstWins) {
  Runtime runtime(1);
  int supplied = 0;
  for (int round = 0; round < 50; ++round) {
    auto content = std::make_shared<win32::ShareContent>(strings("Title", "text"));
    const auto handler = win32::make_data_requested_handler(std::make_shared<win32::RegistrationTokenSlot>(), content);
    HRESULT result = E_UNEXPECTED;
    win32::discard_after(runtime, content, 0ms);
    std::thread sheet([&] { result = handler->Invoke(nullptr, nullptr); });
    sheet.join();
    ASSERT_TRUE(wait_until_taken(*content));
    // E_POINTER: the handler took the strings; S_OK: the clean-up had taken them.
    ASSERT_TRUE(result == E_POINTER || result == S_OK) << std::hex << result;
    supplied += result == E_POINTER ? 1 : 0;
  }
  // Which side wins each round is up to the scheduler; the property above holds for both.
  RecordProperty("rounds_won_by_the_handler", supplied);
}

}  // namespace
}  // namespace velmo::framework
