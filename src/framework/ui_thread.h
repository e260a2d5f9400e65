// The UI thread: the thread that runs the event loop. The user interface is touched only
// there; other threads post jobs to it through the poster that the backend provides and
// the application hands to whoever needs it (AppHandle::ui_thread).
#pragma once

#include <memory>

#include "support/unique_function.h"

namespace velmo::framework {

class UiThread {
 public:
  virtual ~UiThread() = default;

  // Queues `job` for the UI thread, from any thread (also from the UI thread itself, where
  // it runs on a later turn of the event loop). False when it cannot be queued. A job still
  // queued when the loop ends is destroyed unrun, which is how a waiting thread learns that
  // it was dropped.
  virtual bool post(Job job) = 0;
};

using UiThreadRef = std::shared_ptr<UiThread>;

}  // namespace velmo::framework
