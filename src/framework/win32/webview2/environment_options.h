// The options the webview environment is created with: the command scheme registered as a
// custom scheme that pages of the given origins may request, treated as secure, with an
// authority ("<scheme>://localhost/...").
#pragma once

#include <WebView2.h>

#include <string>
#include <vector>

#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

[[nodiscard]] velmo::win32::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::string& command_scheme, const std::vector<std::string>& allowed_origins);

}  // namespace velmo::framework::win32
