// The desktop's share sheet for a window: one call opens it for a window and offers a
// title and a text to its targets. How a platform hands the data over (a data-requested
// event and its package on Windows, the sheet's own dialog on Linux) stays inside the
// backend. Failures are values.
#pragma once

#include <string>

#include "framework/app_config.h"
#include "framework/runtime.h"
#include "framework/webview_window.h"
#include "support/expected.h"

namespace velmo::framework {

enum class ShareSheetError {
  unavailable,     // the desktop offers no share sheet (no display, no share service)
  invalid_window,  // the native window is no live top-level window
  request_failed,  // the platform refused the call
};

template <class T>
using ShareResult = Expected<T, ShareSheetError>;

// What the sheet offers: both strings exactly as given.
struct ShareData {
  std::string title;
  std::string text;
};

// Opens the share sheet of `window` offering `data`; a sheet the framework draws itself
// uses `texts`, and whatever the sheet leaves to do later (dropping data that it never
// asked for) runs on `runtime`. Success means the sheet is shown; what the user then picks
// is not reported. Called on the UI thread.
[[nodiscard]] ShareResult<void> show_share_sheet(NativeWindow window, ShareData data, const ShareSheetTexts& texts,
                                                 Runtime& runtime);

}  // namespace velmo::framework
