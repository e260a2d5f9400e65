// The part of a share that runs on the UI thread: attach the handler, show the sheet.
#pragma once

#include <string>

#include "share_notes/share_meeting_notes.h"
#include "support/expected.h"

namespace velmo::share_notes {

// Detaches the previous share's handler, attaches one for this share and shows the sheet
// for the window. Success means the sheet is shown. Runs on the UI thread.
[[nodiscard]] ShareOutcome show_share_sheet(NotesSharing::State& sharing, NativeWindowSource& window, std::string title,
                                            std::string text);

}  // namespace velmo::share_notes
