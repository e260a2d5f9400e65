#include "framework/webview_window.h"

namespace velmo::framework {

Expected<void, WindowError> WebviewWindow::show() const {
  const auto backend = backend_.lock();
  if (!backend) return Unexpected(window_gone());
  return backend->show();
}

Expected<void, WindowError> WebviewWindow::set_focus() const {
  const auto backend = backend_.lock();
  if (!backend) return Unexpected(window_gone());
  return backend->set_focus();
}

Expected<std::string, WindowError> WebviewWindow::url() const {
  const auto backend = backend_.lock();
  if (!backend) return Unexpected(window_gone());
  return backend->url();
}

Expected<void, WindowError> WebviewWindow::navigate(std::string_view address) const {
  const auto backend = backend_.lock();
  if (!backend) return Unexpected(window_gone());
  return backend->navigate(address);
}

Expected<void, WindowError> WebviewWindow::retry_failed_load() const {
  const auto backend = backend_.lock();
  if (!backend) return Unexpected(window_gone());
  return backend->retry_failed_load();
}

// Has no error to return, so a null handle stands for a closed window.
NativeWindow WebviewWindow::native_window() const {
  const auto backend = backend_.lock();
  return backend ? backend->native_window() : NativeWindow{};
}

}  // namespace velmo::framework
