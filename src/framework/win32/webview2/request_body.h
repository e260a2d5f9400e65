// The body of a request of the command scheme, as the webview hands it over.
#pragma once

#include <objidl.h>

#include "framework/ipc/request.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

// The request's body, read whole when it is at most `limit` bytes. The webview hands the
// body of a fetch over in memory, so the reads do not wait. Without a stream the webview
// did not hand the body over (as it may for a cross-origin post): the body is unreadable,
// not empty.
[[nodiscard]] ipc::BodyReader body_reader(velmo::win32::ComPtr<IStream> content);

}  // namespace velmo::framework::win32
