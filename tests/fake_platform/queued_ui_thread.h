// A UI thread for tests: jobs posted from any thread wait in a queue until the test's own
// thread runs them, or drops them unrun as an event loop that ends does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "framework/ui_thread.h"

namespace velmo::testing {

class QueuedUiThread final : public framework::UiThread {
 public:
  // While set, posting fails and the job is dropped.
  std::atomic<bool> refuse_posting{false};

  bool post(Job job) override {
    if (refuse_posting) return false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    return true;
  }

  // Runs the queued jobs on the calling thread, also those they post; returns how many ran.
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

  // Destroys the queued jobs unrun.
  void drop_pending() {
    std::deque<Job> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }

  [[nodiscard]] std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  // Blocks until a job is queued.
  void wait_for_job() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !jobs_.empty(); });
  }

  // Plays the event loop: runs jobs as they come on the calling thread until stop is
  // called (by a job or another thread); what is still queued then is dropped unrun.
  void run_until_stopped() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
          stopping_ = false;
          break;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    drop_pending();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
};

}  // namespace velmo::testing
