#include "framework/default_browser.h"

#include <gio/gio.h>

namespace velmo::framework {

Expected<void, BrowserOpenError> open_in_default_browser(const std::string& address) {
  g_autoptr(GError) error = nullptr;
  // No launch context: the handler is not tied to a window of ours, and the call only has
  // to hand the address over; whether the browser then shows it is the browser's matter.
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    return Unexpected(BrowserOpenError::not_handed_over);
  }
  return {};
}

}  // namespace velmo::framework
