// What a platform backend provides. Exactly one backend is linked into a program: gtk/
// (GTK 3, WebKitGTK, GIO) on Linux, win32/ (Win32, WebView2) on Windows, or the fake
// platform of the product's tests. A backend defines every function declared below and the
// backend functions of these headers:
//
//   application and windows  create_app_backend, default_ui_thread (below): the portable
//                            webview application (ipc/webview_app.h) on the backend's
//                            WebviewBackend and BackendWindow (ipc/webview_backend.h)
//   UI-thread poster         UiThread (ui_thread.h), the object default_ui_thread gives
//   icon                     load_default_window_icon (below)
//   fatal texts              show_fatal_error (below)
//   tray                     TrayIcon::create (tray.h)
//   message box              show_message_box (message_box.h)
//   notification             show_notification (notification.h)
//   share sheet              show_share_sheet (share_sheet.h)
//   single instance          single_instance_plugin (single_instance.h)
//   paths                    local_data_dir (paths.h)
//   default browser          open_in_default_browser (default_browser.h)
//   process arguments        process_arguments (process_arguments.h)
//   sound capture            audio::make_system_capture (audio/system_capture.h), in the
//                            capture backend (audio/pulse/ on Linux, audio/wasapi/ on Windows)
//
// Everything else under framework/ is portable and includes no platform header.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/app.h"
#include "framework/app_handle.h"
#include "framework/image.h"
#include "framework/ui_thread.h"

namespace velmo::framework::platform {

// The UI thread of this process: the thread that calls App::run. One poster for the whole
// process; jobs posted before the loop runs wait for it.
[[nodiscard]] UiThreadRef default_ui_thread();

// The event loop and the windows of the application that `shared` describes. Called once,
// on the thread that will run the loop.
[[nodiscard]] std::shared_ptr<AppBackend> create_app_backend(std::shared_ptr<AppShared> shared, AppHooks hooks);

// The application's default window icon, from the program's own resources; nullopt when
// it is missing or cannot be decoded.
[[nodiscard]] std::optional<RgbaImage> load_default_window_icon(std::string_view app_identifier);

// Shows the user a fatal text that has just been written to standard error, where that line
// may reach nobody: on Windows, a program with no console and no standard error shows it in
// an error box titled `caption` and returns when the box is closed; elsewhere it does
// nothing. Callable before the application is built.
void show_fatal_error(std::string_view caption, std::string_view text);

// The four above, for AppBuilder::build. Inline, so that the reference to the backend is
// made by the program that links it, never by the portable framework library.
[[nodiscard]] inline AppPlatform linked_platform() {
  return {default_ui_thread(), &create_app_backend, &load_default_window_icon, &show_fatal_error};
}

}  // namespace velmo::framework::platform
