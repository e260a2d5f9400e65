// The desktop's share sheet for a window. An application registers a data-requested
// handler with the sheet manager of its window and then asks for the sheet; as the sheet
// opens it raises the data-requested event, and each attached handler puts a title and a
// text into the request's data package. The sheet then offers that data to its targets.
// Every call can fail; failures are values. All calls belong on the UI thread, except that
// a manager may be released on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

enum class ShareSheetError {
  unavailable,     // the desktop offers no share sheet (no display)
  invalid_window,  // the native window is no live top-level window
  unknown_token,   // no handler is attached under that token
  request_failed,  // the request or its data package refused the call
};

template <class T>
using ShareResult = Expected<T, ShareSheetError>;

// Names one attached handler; returned on attach, given back to detach.
struct ShareRegistrationToken {
  std::int64_t value = 0;
  friend bool operator==(const ShareRegistrationToken&, const ShareRegistrationToken&) = default;
};

// The data the application supplies for one opening of the sheet.
class ShareDataPackage {
 public:
  ShareResult<void> set_title(std::string title) { return do_set_title(std::move(title)); }
  ShareResult<void> set_text(std::string text) { return do_set_text(std::move(text)); }

 protected:
  ShareDataPackage() = default;
  ~ShareDataPackage() = default;
  ShareDataPackage(const ShareDataPackage&) = delete;
  ShareDataPackage& operator=(const ShareDataPackage&) = delete;

 private:
  virtual ShareResult<void> do_set_title(std::string title) = 0;
  virtual ShareResult<void> do_set_text(std::string text) = 0;
};

// One data request raised by an opening sheet. The package belongs to the request and
// lives as long as the handler call.
class ShareDataRequest {
 public:
  ShareResult<ShareDataPackage*> data() { return do_data(); }

 protected:
  ShareDataRequest() = default;
  ~ShareDataRequest() = default;
  ShareDataRequest(const ShareDataRequest&) = delete;
  ShareDataRequest& operator=(const ShareDataRequest&) = delete;

 private:
  virtual ShareResult<ShareDataPackage*> do_data() = 0;
};

class ShareSheetManager;

// Called for every data request while attached, with the manager that raised it. The
// handler may detach itself from `sender` during the call.
using DataRequestedHandler = UniqueFunction<ShareResult<void>(ShareSheetManager* sender, ShareDataRequest& request)>;

// The sheet manager of one window: the handlers that supply its data.
class ShareSheetManager {
 public:
  virtual ~ShareSheetManager() = default;
  ShareSheetManager(const ShareSheetManager&) = delete;
  ShareSheetManager& operator=(const ShareSheetManager&) = delete;

  ShareResult<ShareRegistrationToken> add_data_requested(DataRequestedHandler handler) {
    return do_add_data_requested(std::move(handler));
  }
  ShareResult<void> remove_data_requested(ShareRegistrationToken token) { return do_remove_data_requested(token); }

 protected:
  ShareSheetManager() = default;

 private:
  virtual ShareResult<ShareRegistrationToken> do_add_data_requested(DataRequestedHandler handler) = 0;
  virtual ShareResult<void> do_remove_data_requested(ShareRegistrationToken token) = 0;
};

// Access to the share sheet by native window (a GtkWindow on Linux).
class ShareSheetInterop {
 public:
  virtual ~ShareSheetInterop() = default;
  ShareSheetInterop(const ShareSheetInterop&) = delete;
  ShareSheetInterop& operator=(const ShareSheetInterop&) = delete;

  // The window's manager; the same one on every call for the same window.
  ShareResult<std::shared_ptr<ShareSheetManager>> get_for_window(NativeWindow window) {
    return do_get_for_window(window);
  }
  // Opens the sheet for the window; it raises the data request of the window's manager
  // as it opens. Success means the sheet is shown.
  ShareResult<void> show_share_ui_for_window(NativeWindow window) { return do_show_share_ui_for_window(window); }

 protected:
  ShareSheetInterop() = default;

 private:
  virtual ShareResult<std::shared_ptr<ShareSheetManager>> do_get_for_window(NativeWindow window) = 0;
  virtual ShareResult<void> do_show_share_ui_for_window(NativeWindow window) = 0;
};

// The platform's share sheet interop. Called on the UI thread.
[[nodiscard]] ShareResult<std::shared_ptr<ShareSheetInterop>> get_share_sheet_interop();

}  // namespace velmo::framework
