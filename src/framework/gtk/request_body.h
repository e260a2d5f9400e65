// Reading the body of a command-scheme request without blocking the UI thread.
#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "framework/gtk/gobject_ptr.h"
#include "framework/ipc/request.h"

namespace velmo::framework::gtk {

// UI thread. Reads `stream` to its end with GIO's asynchronous reads and calls `done` on the
// UI thread with the bytes; with BodyError::too_large as soon as more than `limit` bytes
// have come (the rest is never read), with BodyError::unreadable when a read fails. An
// absent stream is an empty body.
void read_body_async(GObjectPtr<GInputStream> stream, std::size_t limit, ipc::BodyDone done);

}  // namespace velmo::framework::gtk
