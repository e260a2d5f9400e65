// A channel's streaming body as the GInputStream of a command-scheme response: WebKit pulls
// it a buffer at a time as the page reads, and each pull with nothing queued completes when
// the channel's next message comes.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "framework/ipc/channel_stream.h"
#include "framework/gtk/gobject_ptr.h"

namespace velmo::framework::gtk {

[[nodiscard]] GObjectPtr<GInputStream> channel_body(std::unique_ptr<ipc::ChannelStream> stream);

}  // namespace velmo::framework::gtk
