// The `share_meeting_notes` command: checks a title and a text, then shows the window's
// share sheet offering both, untrimmed. The command reports only whether the sheet could
// be shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/runtime.h"
#include "framework/share_sheet.h"
#include "framework/ui_thread.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::share_notes {

// The one error code of the command.
inline constexpr std::string_view kShareUnavailable = "notes_share_unavailable";

using ShareOutcome = Expected<void, std::string>;
using ShareCompletion = UniqueFunction<void(ShareOutcome)>;

// Gives the calling window's native window; called on the UI thread.
using NativeWindowSource = UniqueFunction<framework::ShareResult<framework::NativeWindow>()>;

// Shows the share sheet of a window (framework::show_share_sheet in the program), with the
// runtime that the share's command runs on; called on the UI thread for every share.
using ShareSheetShow =
    std::function<framework::ShareResult<void>(framework::Runtime&, framework::NativeWindow, framework::ShareData)>;

// What shares have in common for the life of the application: the UI thread and the way
// to show the sheet.
class NotesSharing {
 public:
  NotesSharing(framework::UiThreadRef ui_thread, ShareSheetShow show);

  struct State {
    framework::UiThreadRef ui_thread;
    ShareSheetShow show;
  };
  [[nodiscard]] const std::shared_ptr<const State>& state() const { return state_; }

 private:
  std::shared_ptr<const State> state_;
};

// Runs the command from a task on `runtime`. `done` is called exactly once, on a runtime
// worker (or at once when the arguments are refused or the job cannot be posted): with
// success once the sheet has been shown, otherwise with kShareUnavailable. The runtime is
// never blocked: the wait for the UI thread's outcome runs on its blocking pool, and the
// sheet is shown with it, so it must outlive the UI thread's jobs (the application's does).
void share_meeting_notes(framework::Runtime& runtime, const NotesSharing& sharing, NativeWindowSource window,
                         std::string title, std::string text, ShareCompletion done);

}  // namespace velmo::share_notes
