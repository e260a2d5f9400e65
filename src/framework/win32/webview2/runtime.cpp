#include "framework/win32/webview2/runtime.h"

#include <WebView2.h>

#include "framework/win32/webview2/com_text.h"

namespace velmo::framework::win32 {

Expected<std::string, std::string> webview_runtime_version() {
  wchar_t* version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  std::string text = take_co_string(version);
  if (FAILED(result)) return Unexpected(hresult_text(result));
  // Success without a version is how the loader says that it found no runtime.
  if (text.empty()) return Unexpected(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  return text;
}

}  // namespace velmo::framework::win32
