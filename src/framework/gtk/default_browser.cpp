#include "framework/default_browser.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "support/posix/file_descriptor.h"

namespace velmo::framework {

namespace {

// The browser gets standard streams of its own, so its output never mixes with the shell's
// diagnostics.
bool launch_detached(GAppInfo* handler, const std::string& address) {
  GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
  g_autoptr(GError) error = nullptr;
  if (G_IS_DESKTOP_APP_INFO(handler)) {
    const velmo::posix::FileDescriptor input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const velmo::posix::FileDescriptor output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!input.valid() || !output.valid()) return false;
    return g_desktop_app_info_launch_uris_as_manager_with_fds(G_DESKTOP_APP_INFO(handler), &uris, nullptr,
                                                              G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                                              input.get(), output.get(), output.get(), &error) != FALSE;
  }
  return g_app_info_launch_uris(handler, &uris, nullptr, &error) != FALSE;
}

}  // namespace

Expected<void, BrowserOpenError> open_in_default_browser(const std::string& address) {
  // No launch context: the handler is not tied to a window of ours, and the call only has
  // to hand the address over; whether the browser then shows it is the browser's matter.
  g_autofree char* scheme = g_uri_parse_scheme(address.c_str());
  if (scheme == nullptr) return Unexpected(BrowserOpenError::not_handed_over);
  g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme);
  if (handler == nullptr || !launch_detached(handler, address)) return Unexpected(BrowserOpenError::not_handed_over);
  return {};
}

}  // namespace velmo::framework
