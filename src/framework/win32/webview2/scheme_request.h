// A request of the command scheme as the webview gives it, turned into the page protocol's
// plain request, and the protocol's answer handed back to the webview.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include "framework/ipc/request.h"
#include "framework/ui_thread.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

// The request's method, path, calling frame's origin and body. The window and its top
// origin are the application's to add.
[[nodiscard]] ipc::Request scheme_request(ICoreWebView2WebResourceRequest* request);

// The answer to the request of `args`, whose deferral it takes: the response is handed to
// the webview and the deferral completed on the UI thread. An answer dropped unanswered (at
// shutdown, perhaps on another thread) completes it there too, so that the webview's
// objects are touched on their own thread only.
[[nodiscard]] ipc::Answer scheme_answer(UiThreadRef ui_thread,
                                        velmo::win32::ComPtr<ICoreWebView2Environment> environment,
                                        ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace velmo::framework::win32
