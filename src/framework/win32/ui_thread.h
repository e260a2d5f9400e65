// The UI thread of a Windows process: jobs posted from any thread wait in a queue, and a
// hidden message window that the UI thread owns is told to run them from its message loop.
// The UI thread is in a single-threaded COM apartment, which the webview and the shell's
// COM objects require of it.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "framework/ui_thread.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework::win32 {

// The calling thread's membership of a single-threaded COM apartment.
class SingleThreadedApartment {
 public:
  SingleThreadedApartment();
  ~SingleThreadedApartment();
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

 private:
  bool joined_;
};

class UiThreadQueue final : public UiThread {
 public:
  // Makes the calling thread the UI thread: joins it to the apartment, before anything on
  // it uses COM, and creates the message window on it.
  [[nodiscard]] static Expected<std::shared_ptr<UiThreadQueue>, std::string> create();
  // UI thread. Destroys the window, destroys the jobs still waiting unrun, then leaves the
  // apartment.
  ~UiThreadQueue() override;
  UiThreadQueue(const UiThreadQueue&) = delete;
  UiThreadQueue& operator=(const UiThreadQueue&) = delete;

  // Any thread, also the UI thread itself (where the job runs on a later turn of the
  // loop). Jobs run in the order posted.
  bool post(Job job) override;

  // Made by create() only.
  struct Key {
    explicit Key() = default;
  };
  explicit UiThreadQueue(Key /*key*/) {}

  // UI thread, from the window's procedure: runs the jobs waiting now.
  void run_waiting_jobs();

 private:
  SingleThreadedApartment apartment_;  // first: joined first, left last
  std::mutex mutex_;
  std::deque<Job> jobs_;      // under mutex_
  HWND window_ = nullptr;     // under mutex_; set once by create()
  bool wake_posted_ = false;  // under mutex_: a message to run the jobs is on its way
};

// Runs the calling thread's message loop until a quit message; returns its exit status.
int run_message_loop();

}  // namespace velmo::framework::win32
