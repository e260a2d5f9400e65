// The sizes of a webview window's native window: its style, and the outer size around a
// client area in physical pixels at a DPI.
#pragma once

#include <windows.h>

#include "framework/webview_rules.h"

namespace velmo::framework::win32 {

inline constexpr DWORD kWebviewWindowStyle = WS_OVERLAPPEDWINDOW;
inline constexpr DWORD kWebviewWindowExStyle = 0;

// The outer size of a window whose client area is `inner` at `dpi`.
[[nodiscard]] SIZE outer_size(PhysicalSize inner, UINT dpi);

// The first inner size: the requested one, made smaller where the window would not fit
// the work area of its monitor (a large size at a high scale on a small display), but
// never below the minimum.
[[nodiscard]] PhysicalSize first_inner_size(HWND window, PhysicalSize inner, PhysicalSize minimum, UINT dpi);

}  // namespace velmo::framework::win32
