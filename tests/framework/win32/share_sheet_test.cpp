// The share sheet through RoGetActivationFactory and IDataTransferManagerInterop. Wine has
// no share classes, so a fake activatable class (fake_share/) is registered in the test's
// private wine prefix; it stands for the system's sheet as far as ShowShareUIForWindow and
// the data request that the opening sheet raises.
#include "framework/share_sheet.h"

#include <gtest/gtest.h>
#include <roapi.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fake_share/fake_share.h"

namespace velmo::framework {
namespace {

using win32::testing::FakeShareRecord;
using win32::testing::FakeShareRecordFunction;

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

// GetModuleHandleW finds only a DLL that is already loaded, so this gives null until
// get_share_sheet has activated the fake class. Call it after that, as the tests do.
FakeShareRecord* fake_record() {
  HMODULE dll = GetModuleHandleW(L"velmo_fake_share.dll");
  if (dll == nullptr) return nullptr;
  auto function = reinterpret_cast<FakeShareRecordFunction>(
      reinterpret_cast<void*>(GetProcAddress(dll, "velmo_fake_share_record")));
  return function == nullptr ? nullptr : function();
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

  bool apartment_ = false;
  HWND window_ = nullptr;
};

TEST_F(SheetForWindow, IsUnavailableWhereTheSystemHasNoShareClass) {
  // A key left by a run that broke off before TearDown would make the class available here.
  unregister_fake_class();
  auto sheet = get_share_sheet();
  ASSERT_FALSE(sheet.has_value());
  EXPECT_EQ(sheet.error(), ShareSheetError::unavailable);
}

TEST_F(SheetForWindow, TheOpeningSheetAsksTheAttachedProviderForTitleAndText) {
  ASSERT_TRUE(register_fake_class());
  ASSERT_NE(window_, nullptr);
  auto sheet = get_share_sheet();
  ASSERT_TRUE(sheet.has_value());
  FakeShareRecord* record = fake_record();
  ASSERT_NE(record, nullptr);
  *record = {};
  // Outer spaces, CRLF and a lone LF must come through unchanged. The check mark is three UTF-8
  // bytes and one UTF-16 unit, the note four bytes and two units, and 70000 characters would not
  // fit a 16-bit length.
  const std::string title = "  Meeting notes \xE2\x9C\x93 ";
  const std::string text = "Line one\r\nLine two \xF0\x9F\x8E\xB5\n" + std::string(70000, 'x');
  int asked = 0;
  auto attached = (*sheet)->attach(window(), [&]() -> std::optional<ShareData> {
    ++asked;
    return ShareData{title, text};
  });
  ASSERT_TRUE(attached.has_value());
  EXPECT_EQ(record->attached, 1);
  ASSERT_TRUE((*sheet)->show(window()).has_value());
  EXPECT_EQ(record->shown, 1);
  EXPECT_EQ(record->handlers_called, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(record->title, L"  Meeting notes \u2713 ");
  EXPECT_EQ(record->text, L"Line one\r\nLine two \U0001F3B5\n" + std::wstring(70000, L'x'));
  // Detached, the provider is asked no more, and a second detach says so.
  ASSERT_TRUE((*attached)->detach().has_value());
  EXPECT_EQ(record->attached, 0);
  // Showing still succeeds with no provider attached; only the count of questions stays at 1.
  ASSERT_TRUE((*sheet)->show(window()).has_value());
  EXPECT_EQ(asked, 1);
  const auto again = (*attached)->detach();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), ShareSheetError::not_attached);
}

TEST_F(SheetForWindow, AProviderDetachesItselfAsItIsAsked) {
  ASSERT_TRUE(register_fake_class());
  auto sheet = get_share_sheet();
  ASSERT_TRUE(sheet.has_value());
  FakeShareRecord* record = fake_record();
  ASSERT_NE(record, nullptr);
  *record = {};
  // The provider needs its own attachment, which exists only once attach has returned. This shared
  // slot is filled between attach and the first show, before the provider can be asked.
  auto registration = std::make_shared<std::shared_ptr<ShareAttachment>>();
  int calls = 0;
  auto attached = (*sheet)->attach(window(), [&, registration]() -> std::optional<ShareData> {
    ++calls;
    // The detach happens while the provider is still running, so the attachment must bear being
    // removed from inside its own call. The second show then finds nobody to ask, and calls stays
    // at 1.
    EXPECT_TRUE((*registration)->detach().has_value());
    return std::nullopt;
  });
  ASSERT_TRUE(attached.has_value());
  *registration = *attached;
  ASSERT_TRUE((*sheet)->show(window()).has_value());
  ASSERT_TRUE((*sheet)->show(window()).has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(record->attached, 0);
  // A provider that supplies nothing leaves the package alone.
  EXPECT_EQ(record->title, L"");
  EXPECT_EQ(record->text, L"");
}

TEST_F(SheetForWindow, AWindowThatIsGoneIsRefused) {
  ASSERT_TRUE(register_fake_class());
  auto sheet = get_share_sheet();
  ASSERT_TRUE(sheet.has_value());
  DestroyWindow(window_);
  window_ = nullptr;
  // The handle is not null, so the refusal has to come from asking whether such a window exists,
  // not from a plain null check.
  const NativeWindow gone{reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234))};
  auto attached = (*sheet)->attach(gone, [] { return std::optional<ShareData>(); });
  ASSERT_FALSE(attached.has_value());
  EXPECT_EQ(attached.error(), ShareSheetError::invalid_window);
  auto shown = (*sheet)->show(gone);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), ShareSheetError::invalid_window);
}

}  // namespace
}  // namespace velmo::framework
