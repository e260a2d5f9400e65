// The GTK backend's UI thread: the thread that runs the default main context.
#pragma once

#include "support/unique_function.h"

namespace velmo::framework::gtk {

// Queues `job` on the default main context, which the GTK main loop runs on the UI thread;
// from any thread, also the UI thread itself (the job then runs on a later turn). A job
// that never runs is destroyed with the source, so a dropped job releases what it owns.
void post_to_main_context(Job job);

}  // namespace velmo::framework::gtk
