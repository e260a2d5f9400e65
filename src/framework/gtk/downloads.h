// The shell has no downloads: nothing a page does may write a file.
#pragma once

#include <webkit2/webkit2.h>

namespace velmo::framework::gtk {

// Cancels every download of `context` as it starts (a link with a download attribute, a
// blob: download, a response the page was told to save), before a destination is chosen.
void cancel_every_download(WebKitWebContext* context);

// Whether a response asks to be saved rather than shown: its Content-Disposition names the
// disposition type "attachment" (in any letter case).
[[nodiscard]] bool is_attachment(WebKitURIResponse* response);

}  // namespace velmo::framework::gtk
