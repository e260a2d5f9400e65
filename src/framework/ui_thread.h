// The UI thread: the thread that runs the event loop. The user interface is touched only
// there; other threads post jobs to it.
#pragma once

#include "support/unique_function.h"

namespace velmo::framework {

// Runs `job` on the UI thread, from any thread (also from the UI thread itself, where it
// runs on a later turn of the event loop). A job still queued when the loop ends is
// destroyed unrun, which is how a waiting thread learns that it was dropped.
void run_on_ui_thread(Job job);

}  // namespace velmo::framework
