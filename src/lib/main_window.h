// The device-app window "main": its creation with the fixed settings, bringing it
// forward, and the page-load hook.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/app_handle.h"
#include "framework/webview_window.h"
#include "support/expected.h"

namespace velmo::lib {

inline constexpr std::string_view kMainWindowLabel = "main";

// Run in the top frame of every page before its own scripts: tells the device app that it
// runs in the shell and that sign-in and notes sharing are there.
inline constexpr std::string_view kInitializationScript =
    "window.__VELMO_DESKTOP_SIGN_IN__ = true;window.__VELMO_DESKTOP_SHARE__ = true;";
static_assert(kInitializationScript.size() == 78);

// The options of the window: label, start address, title, 1180 x 820 inner size,
// 380 x 600 minimum, the initialization script and the https-only navigation rule.
[[nodiscard]] framework::WebviewWindowOptions main_window_options(std::string start_address, std::string title);

// UI thread. Creates and shows the window; called once by the setup step.
Expected<framework::WebviewWindow, framework::WindowError> create_main_window(const framework::AppHandle& app,
                                                                              std::string start_address,
                                                                              std::string title);

// UI thread. Shows the window, then asks it for the focus; failures and a missing window
// are ignored. It does not unminimise.
void show_main_window(const framework::AppHandle& app);

// UI thread. Called for every start and finish of a page load in any webview.
void on_page_load(const framework::AppHandle& app, const framework::WebviewWindow& window,
                  framework::PageLoadEvent event);

}  // namespace velmo::lib
