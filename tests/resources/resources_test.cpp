// The program's resources, linked into this test as into the program: the default icon,
// the version information, and what the manifest asks of the system.
#include <windows.h>
#include <commctrl.h>
#include <cwctype>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/win32/icon.h"

namespace velmo {
namespace {

TEST(Resources, TheDefaultIconGroupHoldsTheIconAtEverySizeAskedFor) {
  // Width and height must match the size asked for exactly; a neighbouring size from the group
  // does not pass.
  for (const int size : {16, 32, 48, 128}) {
    SCOPED_TRACE(size);
    auto image = framework::win32::default_icon_image(size);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(size));
    bool opaque = false;
    // Starts at the fourth byte and steps by four, which visits the alpha of each RGBA pixel. One
    // fully opaque pixel is enough; an image that is transparent throughout fails.
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) opaque = opaque || image->rgba[i] == 0xFF;
    EXPECT_TRUE(opaque);
  }
}

TEST(Resources, TheDefaultWindowIconIsTheIconGroupAtTheLargeIconSize) {
  auto icon = framework::platform::load_default_window_icon("com.velmo.desktop");
  ASSERT_TRUE(icon.has_value());
  // The system decides the large icon size, so the expected width is asked for and not written
  // down.
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON)));
  // Four bytes per pixel without padding between rows: 32 by 32 gives 4096. The cast comes first
  // so that the product is worked out in size_t.
  EXPECT_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width) * icon->height * 4);
}

// Reads one string from the table for US English (0409) in Unicode (04B0). A missing name gives an
// empty string, so the comparison fails with a readable message. The value found points into block
// and is copied before returning.
std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, TheVersionInformationNamesTheProductAndItsVersion) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program, 0, size, block.data()));
  EXPECT_EQ(version_string(block, L"ProductName"), L"Velmo");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"" VELMO_TEST_VERSION);
  EXPECT_EQ(version_string(block, L"FileVersion"), L"" VELMO_TEST_VERSION);
  EXPECT_EQ(version_string(block, L"OriginalFilename"), L"velmo-desktop.exe");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Both whole words of both numbers: major.minor, then patch and a zero fourth part.
  const auto high = static_cast<DWORD>((VELMO_TEST_VERSION_MAJOR << 16) | VELMO_TEST_VERSION_MINOR);
  const auto low = static_cast<DWORD>(VELMO_TEST_VERSION_PATCH << 16);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Wine reports per-monitor DPI awareness with or without a manifest, so that part of the
// manifest is left to Windows; the code page and the common controls are not.
TEST(Resources, TheManifestMakesUtf8TheCodePageAndBindsCommonControlsSix) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  // Comes before the module lookup because GetModuleHandleW finds only what is already loaded. It
  // takes no reference, so there is nothing to free.
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring loaded(path);
  // Windows paths do not have a fixed case, and the names searched for below are in lower case.
  for (auto& c : loaded) c = static_cast<wchar_t>(towlower(c));
  // The side-by-side assembly of version 6, not the system folder's version 5.
  EXPECT_NE(loaded.find(L"\\winsxs\\"), std::wstring::npos) << std::string(loaded.begin(), loaded.end());
  // Ends after "_6." so that any build of version 6 matches.
  EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos);
}

}  // namespace
}  // namespace velmo
