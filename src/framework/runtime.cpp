#include "framework/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::framework {

namespace {
// An idle pool thread waits this long for more work before it ends.
constexpr auto kIdlePoolThreadLifetime = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

// A task that waits for its time. Tasks due at the same time run in the order given.
struct DelayedTask {
  Clock::time_point due;
  std::uint64_t order = 0;
  Job task;
};

// Orders the heap so that its front is the task due first.
struct DueLater {
  bool operator()(const DelayedTask& a, const DelayedTask& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};
}  // namespace

struct Runtime::State {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Job> tasks;
  std::vector<DelayedTask> delayed;  // a heap, DueLater
  std::uint64_t delayed_given = 0;
  bool stopping = false;

  std::condition_variable blocking_ready;
  std::deque<Job> blocking_jobs;
  std::size_t pool_threads = 0;
  std::size_t idle_pool_threads = 0;

  std::vector<std::thread> workers;

  // Moves the delayed tasks due by `now` to the queue. Called with the lock held.
  void release_due_tasks(Clock::time_point now) {
    while (!delayed.empty() && delayed.front().due <= now) {
      std::pop_heap(delayed.begin(), delayed.end(), DueLater{});
      tasks.push_back(std::move(delayed.back().task));
      delayed.pop_back();
    }
  }
};

Runtime::Runtime(std::size_t worker_threads) : state_(std::make_shared<State>()) {
  if (worker_threads == 0) worker_threads = 1;
  for (std::size_t i = 0; i < worker_threads; ++i) {
    state_->workers.emplace_back([state = state_] {
      std::unique_lock lock(state->mutex);
      for (;;) {
        if (!state->stopping) state->release_due_tasks(Clock::now());
        if (!state->tasks.empty()) {
          Job task = std::move(state->tasks.front());
          state->tasks.pop_front();
          lock.unlock();
          task();
          task = nullptr;
          lock.lock();
          continue;
        }
        if (state->stopping) return;
        if (state->delayed.empty()) {
          state->work_ready.wait(lock);
        } else {
          state->work_ready.wait_until(lock, state->delayed.front().due);
        }
      }
    });
  }
}

Runtime::~Runtime() {
  std::deque<Job> dropped;
  std::vector<DelayedTask> dropped_delayed;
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
    dropped_delayed.swap(state_->delayed);
  }
  // Dropped tasks are destroyed outside the lock: their destructors may post again.
}

void Runtime::spawn(Job task) { poster()(std::move(task)); }

void Runtime::spawn_after(std::chrono::steady_clock::duration delay, Job task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;  // `task` is destroyed on return, outside the lock
    state_->delayed.push_back(DelayedTask{Clock::now() + delay, state_->delayed_given++, std::move(task)});
    std::push_heap(state_->delayed.begin(), state_->delayed.end(), DueLater{});
  }
  // Every idle worker looks again at when the first delayed task is due.
  state_->work_ready.notify_all();
}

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
