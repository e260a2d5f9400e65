// The shell has no downloads and no second windows.
#pragma once

#include <windows.h>

#include <WebView2.h>

namespace velmo::framework::win32 {

// Cancels every download the webview's pages start, where the runtime reports them.
void cancel_every_download(ICoreWebView2* webview);

// A page's window.open and target=_blank links open nothing.
void refuse_new_windows(ICoreWebView2* webview);

}  // namespace velmo::framework::win32
