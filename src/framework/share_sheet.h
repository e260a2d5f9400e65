// The desktop's share sheet for a window. The application attaches a data provider to the
// sheet of its window and then opens the sheet; as the sheet opens it asks the window's
// attached providers for the data (a title and a text) and offers that to its targets.
// How a platform asks (a data-requested event and its package on Windows, the sheet's own
// dialog on Linux) stays inside the backend. Every call can fail; failures are values.
// Attaching and showing belong on the UI thread; a provider is asked on the thread the
// platform asks on, and an attachment may be detached from any thread, also from inside
// its provider.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

enum class ShareSheetError {
  unavailable,     // the desktop offers no share sheet (no display, no share service)
  invalid_window,  // the native window is no live top-level window
  not_attached,    // the provider is no longer attached
  request_failed,  // the platform refused the call
};

template <class T>
using ShareResult = Expected<T, ShareSheetError>;

// What the sheet offers: both strings exactly as given.
struct ShareData {
  std::string title;
  std::string text;
};

// Asked for the data each time the window's sheet opens while attached; nullopt supplies
// nothing.
using ShareDataProvider = UniqueFunction<std::optional<ShareData>()>;

// One provider attached to one window's sheet. Releasing this object does not detach it:
// the provider stays attached until detached or until the window is gone.
class ShareAttachment {
 public:
  virtual ~ShareAttachment() = default;
  ShareAttachment(const ShareAttachment&) = delete;
  ShareAttachment& operator=(const ShareAttachment&) = delete;

  // Detaches the provider, which is then asked no more; not_attached when it already is.
  ShareResult<void> detach() { return do_detach(); }

 protected:
  ShareAttachment() = default;

 private:
  virtual ShareResult<void> do_detach() = 0;
};

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  ShareSheet(const ShareSheet&) = delete;
  ShareSheet& operator=(const ShareSheet&) = delete;

  // Attaches `provider` to the sheet of `window`.
  ShareResult<std::shared_ptr<ShareAttachment>> attach(NativeWindow window, ShareDataProvider provider) {
    return do_attach(window, std::move(provider));
  }
  // Opens the sheet for `window`; it asks the window's providers as it opens. Success means
  // the sheet is shown.
  ShareResult<void> show(NativeWindow window) { return do_show(window); }

 protected:
  ShareSheet() = default;

 private:
  virtual ShareResult<std::shared_ptr<ShareAttachment>> do_attach(NativeWindow window, ShareDataProvider provider) = 0;
  virtual ShareResult<void> do_show(NativeWindow window) = 0;
};

// The platform's share sheet. Called on the UI thread.
[[nodiscard]] ShareResult<std::shared_ptr<ShareSheet>> get_share_sheet();

}  // namespace velmo::framework
