// The UI thread of the router's tests: jobs posted from any thread, run by the test's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "support/unique_function.h"

namespace velmo::framework::ipc::testing {

class UiQueue {
 public:
  std::function<void(Job)> poster() {
    return [this](Job job) {
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
      }
      changed_.notify_all();
    };
  }
  // Runs every queued job, also those that the jobs queue; returns how many ran.
  int run_pending() {
    int ran = 0;
    for (;;) {
      Job job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return ran;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      ++ran;
    }
  }
  // Waits until a job is queued, then runs the queue.
  void wait_and_run() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty(); });
    }
    run_pending();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
};

}  // namespace velmo::framework::ipc::testing
