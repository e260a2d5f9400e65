// The stand-in runtime's loop and settings: jobs run later on the UI thread's message
// loop (through a message window of the stand-in's own), never inside the call that
// started them, and the script's options and steps.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace velmo::stand_in {

// The script's "option" lines.
struct Options {
  HRESULT environment_result = S_OK;  // what the environment's completion reports
  HRESULT controller_result = S_OK;   // what the controller's completion reports
  bool webview22 = true;              // whether the webview offers ICoreWebView2_22
  bool offline = false;               // https pages cannot be reached until the "online" step
};

// Reads the script named by VELMO_STAND_IN_SCRIPT (no script: no steps, default options).
void load_script();
[[nodiscard]] const Options& options();
[[nodiscard]] const std::vector<std::string>& steps();

// Makes the message window on the calling thread, the UI thread.
bool start_loop();
// Runs `job` on a later turn of the UI thread's loop.
void post(std::function<void()> job);
// Checks `condition` after every job and on a timer tick, and runs `then` once it holds.
void wait_until(std::function<bool()> condition, std::function<void()> then);

class WebView;
// Starts the script's steps against `webview`, whose controller fills `parent`.
void run_steps(WebView* webview, HWND parent);

}  // namespace velmo::stand_in
