// Running jobs on the UI thread from any thread: the jobs wait in a queue, and a hidden
// message window that the UI thread owns is told to run them from its message loop.
#pragma once

#include <memory>
#include <string>

#include "framework/ui_thread.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework::win32 {

class UiThreadQueue {
 public:
  // Creates the message window on the calling thread, which is the UI thread from then on.
  [[nodiscard]] static Expected<std::unique_ptr<UiThreadQueue>, std::string> create();
  // UI thread. Destroys the window; jobs still waiting are destroyed unrun, and so is
  // every job posted afterwards.
  ~UiThreadQueue();
  UiThreadQueue(const UiThreadQueue&) = delete;
  UiThreadQueue& operator=(const UiThreadQueue&) = delete;

  // The queue's poster, which any thread may keep, also after the queue is gone (posting
  // then fails). Jobs posted from any thread, also the UI thread itself (where they run on
  // a later turn of the loop), run in the order posted.
  [[nodiscard]] UiThreadRef ui_thread() const;

  struct Shared;
  // Made by create() only.
  struct Key {
    explicit Key() = default;
  };
  UiThreadQueue(Key, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

// Runs the calling thread's message loop until a quit message; returns its exit status.
int run_message_loop();

}  // namespace velmo::framework::win32
