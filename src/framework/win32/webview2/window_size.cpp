#include "framework/win32/webview2/window_size.h"

#include <algorithm>

namespace velmo::framework::win32 {

SIZE outer_size(PhysicalSize inner, UINT dpi) {
  RECT rect{0, 0, inner.width, inner.height};
  AdjustWindowRectExForDpi(&rect, kWebviewWindowStyle, FALSE, kWebviewWindowExStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

PhysicalSize first_inner_size(HWND window, PhysicalSize inner, PhysicalSize minimum, UINT dpi) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return inner;
  const SIZE frame = outer_size({0, 0}, dpi);
  const LONG width = monitor.rcWork.right - monitor.rcWork.left - frame.cx;
  const LONG height = monitor.rcWork.bottom - monitor.rcWork.top - frame.cy;
  return {std::max(std::min(inner.width, static_cast<int>(width)), minimum.width),
          std::max(std::min(inner.height, static_cast<int>(height)), minimum.height)};
}

}  // namespace velmo::framework::win32
