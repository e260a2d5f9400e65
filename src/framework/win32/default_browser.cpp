#include "framework/default_browser.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

// Only web addresses go to the shell: given anything else, "open" would start a program
// or open a file.
bool is_web_address(const std::string& address) {
  return address.starts_with("https://") || address.starts_with("http://");
}

}  // namespace

Expected<void, BrowserOpenError> open_in_default_browser(const std::string& address) {
  if (!is_web_address(address)) return Unexpected(BrowserOpenError::not_handed_over);
  // The shell may hand the address over through COM; the calling thread joins an
  // apartment for the call if it has none.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide = velmo::win32::to_wide(address);
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (result <= 32) return Unexpected(BrowserOpenError::not_handed_over);
  return {};
}

}  // namespace velmo::framework
