// The installed WebView2 runtime, as the loader finds it.
#pragma once

#include <string>

#include "support/expected.h"

namespace velmo::framework::win32 {

// The version of the runtime the loader would use, or the loader's error as text (no
// runtime installed: "0x80070002 (...)"; no loader beside the program: "WebView2Loader.dll
// is missing beside the program").
[[nodiscard]] Expected<std::string, std::string> webview_runtime_version();

}  // namespace velmo::framework::win32
