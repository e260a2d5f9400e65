/*
 * Forwards window and exit requests to the backend, locking the weak reference on each call so
 * that a handle left over after the backend is gone gets an empty result or an error.
 */
#include "framework/app_handle.h"

namespace velmo::framework {

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  const auto backend = shared_->backend.lock();
  if (!backend) return std::nullopt;
  return backend->get_webview_window(label);
}

Expected<WebviewWindow, WindowError> AppHandle::create_webview_window(WebviewWindowOptions options) const {
  const auto backend = shared_->backend.lock();
  if (!backend) return Unexpected(WindowError{"the application has no event loop"});
  return backend->create_webview_window(std::move(options));
}

void AppHandle::exit(int status) const {
  // The job locks the backend only when it runs, so an exit posted too late does nothing.
  shared_->ui_thread->post([backend = shared_->backend, status] {
    if (const auto alive = backend.lock()) alive->exit(status);
  });
}

}  // namespace velmo::framework
