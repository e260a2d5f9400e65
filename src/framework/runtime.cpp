#include "framework/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::framework {

namespace {
// An idle pool thread waits this long for more work before it ends.
constexpr auto kIdlePoolThreadLifetime = std::chrono::seconds(10);
}  // namespace

struct Runtime::State {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Job> tasks;
  bool stopping = false;

  std::condition_variable blocking_ready;
  std::deque<Job> blocking_jobs;
  std::size_t pool_threads = 0;
  std::size_t idle_pool_threads = 0;

  std::vector<std::thread> workers;
};

Runtime::Runtime(std::size_t worker_threads) : state_(std::make_shared<State>()) {
  if (worker_threads == 0) worker_threads = 1;
  for (std::size_t i = 0; i < worker_threads; ++i) {
    state_->workers.emplace_back([state = state_] {
      for (;;) {
        Job task;
        {
          std::unique_lock lock(state->mutex);
          state->work_ready.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
          if (state->tasks.empty()) return;
          task = std::move(state->tasks.front());
          state->tasks.pop_front();
        }
        task();
      }
    });
  }
}

Runtime::~Runtime() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work_ready.notify_all();
  state_->blocking_ready.notify_all();
  for (auto& worker : state_->workers) {
    // A task on a worker may let go of the last owner of the runtime (a command's call
    // holds the application's handle); that worker cannot wait for itself. It ends on its
    // own once the task returns, and keeps the state it runs on alive until then.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->tasks);
  }
  // Dropped tasks are destroyed outside the lock: their destructors may post again.
}

void Runtime::spawn(Job task) { poster()(std::move(task)); }

UniqueFunction<void(Job)> Runtime::poster() const {
  return [weak = std::weak_ptr<State>(state_)](Job task) {
    auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      if (state->stopping) return;  // `task` is destroyed on return, outside the lock
      state->tasks.push_back(std::move(task));
    }
    state->work_ready.notify_one();
  };
}

void Runtime::spawn_blocking_detached(Job work) {
  bool start_thread = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->blocking_jobs.push_back(std::move(work));
    if (state_->blocking_jobs.size() > state_->idle_pool_threads) {
      ++state_->pool_threads;
      start_thread = true;
    }
  }
  if (!start_thread) {
    state_->blocking_ready.notify_one();
    return;
  }
  // Pool threads are detached: blocking work may outlive everyone who asked for it.
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (!state->blocking_jobs.empty()) {
        Job job = std::move(state->blocking_jobs.front());
        state->blocking_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        continue;
      }
      if (state->stopping) break;
      ++state->idle_pool_threads;
      const bool got_work = state->blocking_ready.wait_for(
          lock, kIdlePoolThreadLifetime, [&] { return !state->blocking_jobs.empty() || state->stopping; });
      --state->idle_pool_threads;
      if (!got_work) break;
    }
    --state->pool_threads;
  }).detach();
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->pool_threads;
}

}  // namespace velmo::framework
