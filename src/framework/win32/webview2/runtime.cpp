#include "framework/win32/webview2/runtime.h"

#include <windows.h>

#include <WebView2.h>

#include "framework/win32/webview2/com_text.h"

namespace velmo::framework::win32 {

namespace {

// The loader is imported late, so that its absence is an answer here and not the system's
// refusal to start the program. It is loaded from the program's own folder only (never the
// working folder) and stays loaded: its calls then find it by name.
bool loader_loaded() {
  return LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                        LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
}

}  // namespace

Expected<std::string, std::string> webview_runtime_version() {
  if (!loader_loaded()) return Unexpected(std::string("WebView2Loader.dll is missing beside the program"));
  wchar_t* version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  std::string text = take_co_string(version);
  if (FAILED(result)) return Unexpected(hresult_text(result));
  // Success without a version is how the loader says that it found no runtime.
  if (text.empty()) return Unexpected(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  return text;
}

}  // namespace velmo::framework::win32
