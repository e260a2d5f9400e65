// The fake platform: the backend functions that framework/platform.h lists, for the
// product's unit tests, which link this library instead of a desktop backend. Nothing here
// touches a display, a bus, a sound server or the home folder. What the fakes were asked
// to do is recorded here for the tests to look at; reset() forgets it.
//
// - the UI thread is a QueuedUiThread: jobs wait until the test runs them, or until
//   App::run, whose event loop runs them until an exit;
// - windows record their options and the requests made to them;
// - a tray records its menu and lets a test click its items;
// - message boxes answer what the test queued, otherwise as if closed;
// - there is no default browser (every address is refused) unless a test provides one,
//   which then records the addresses it is handed;
// - the share sheet and notifications are unavailable (no desktop), the window icon absent,
//   the sound system has no output device, and the single-instance plug-in lets every start
//   run;
// - the local data directory is a folder under the system's temporary directory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform/queued_ui_thread.h"
#include "framework/message_box.h"
#include "framework/tray.h"
#include "framework/webview_window.h"

namespace velmo::testing::fake_platform {

// The UI thread that the fake platform's default_ui_thread gives.
[[nodiscard]] std::shared_ptr<QueuedUiThread> ui_thread();

// A window that the fake backend created.
struct FakeWindowRecord {
  framework::WebviewWindowOptions options;
  std::vector<std::string> requests;  // "show", "set_focus", "navigate <address>"
};

// The windows created since reset, in order; copies of what they recorded so far.
[[nodiscard]] std::vector<FakeWindowRecord> windows();

// A tray icon that is alive. Clicking calls the menu-event handler with the item's id.
struct FakeTrayRecord {
  std::string tooltip;
  std::optional<framework::RgbaImage> image;
  std::vector<std::string> item_ids;
  std::vector<std::string> item_texts;  // as shown now
  std::vector<bool> items_enabled;
};
// The most recently created tray icon that is still alive.
[[nodiscard]] std::optional<FakeTrayRecord> tray();
// Clicks the item `id` of that tray on the calling thread; false when there is no tray.
bool click_tray_item(const std::string& id);

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  framework::MessageBoxButtons buttons;
};
[[nodiscard]] std::vector<MessageBoxRecord> message_boxes();
// The next message box answers `answer`.
void queue_message_box_answer(framework::MessageBoxAnswer answer);

// The addresses handed to the default browser.
[[nodiscard]] std::vector<std::string> opened_addresses();
// Whether there is a default browser that takes the addresses (there is none after reset).
void set_browser_available(bool available);

// What process_arguments gives; {"program"} after reset.
void set_process_arguments(std::vector<std::string> arguments);

// The folder under which local_data_dir joins the identifier.
[[nodiscard]] std::filesystem::path local_data_root();

// Forgets everything recorded, drops queued UI jobs and restores the defaults.
void reset();

}  // namespace velmo::testing::fake_platform
