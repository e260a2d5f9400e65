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

// A thread of the blocking pool and what it does, as far as joining it goes.
struct PoolThread {
  std::thread thread;
  bool running_work = false;  // inside a blocking job: joining would wait for the job
  bool ended = false;         // out of its loop: joining returns at once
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
  std::size_t idle_pool_threads = 0;

  std::vector<std::thread> workers;
  // The pool's threads that the runtime still has to join or let go of.
  std::vector<PoolThread> pool;

  // The pool thread `id`'s entry, if the runtime still holds it. Called with the lock held.
  PoolThread* pool_thread(std::thread::id id) {
    const auto found =
        std::find_if(pool.begin(), pool.end(), [&](const PoolThread& entry) { return entry.thread.get_id() == id; });
    return found == pool.end() ? nullptr : &*found;
  }

  // Takes the pool threads that match `which` out of the pool. Called with the lock held.
  template <class Which>
  std::vector<std::thread> take_pool_threads(Which which) {
    std::vector<std::thread> taken;
    const auto kept = std::partition(pool.begin(), pool.end(), [&](const PoolThread& entry) { return !which(entry); });
    for (auto it = kept; it != pool.end(); ++it) taken.push_back(std::move(it->thread));
    pool.erase(kept, pool.end());
    return taken;
  }

  // A pool thread: runs blocking work until it has been idle for its lifetime or the runtime
  // stops, then marks itself ended for the join.
  void run_pool_thread() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    for (;;) {
      if (!blocking_jobs.empty()) {
        Job job = std::move(blocking_jobs.front());
        blocking_jobs.pop_front();
        if (auto* entry = pool_thread(self)) entry->running_work = true;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        if (auto* entry = pool_thread(self)) entry->running_work = false;
        continue;
      }
      if (stopping) break;
      ++idle_pool_threads;
      const bool got_work =
          blocking_ready.wait_for(lock, kIdlePoolThreadLifetime, [&] { return !blocking_jobs.empty() || stopping; });
      --idle_pool_threads;
      if (!got_work) break;
    }
    if (auto* entry = pool_thread(self)) entry->ended = true;
  }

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
          // A copy: the wait reads the time again after waking, when the heap may have moved.
          const Clock::time_point first_due = state->delayed.front().due;
          state->work_ready.wait_until(lock, first_due);
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  std::vector<std::thread> workers;
  std::deque<Job> dropped_blocking;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    workers.swap(state_->workers);
    dropped_blocking.swap(state_->blocking_jobs);
  }
  state_->work_ready.notify_all();
  state_->blocking_ready.notify_all();
  for (auto& worker : workers) {
    // Only a runtime whose owner never stopped it gets here on one of its workers: a task
    // let go of its last owner. That worker cannot wait for itself; it ends once the task
    // returns and keeps the state it runs on alive until then.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  std::deque<Job> dropped;
  std::vector<DelayedTask> dropped_delayed;
  std::vector<std::thread> ending;
  std::vector<std::thread> running;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->tasks);
    dropped_delayed.swap(state_->delayed);
    // With no work left to take (none is taken once stopping), an idle pool thread leaves
    // its loop as soon as it wakes.
    const auto self = std::this_thread::get_id();
    running = state_->take_pool_threads(
        [&](const PoolThread& entry) { return entry.running_work || entry.thread.get_id() == self; });
    ending = state_->take_pool_threads([](const PoolThread&) { return true; });
  }
  for (auto& thread : ending) thread.join();
  // Blocking work may outlive everyone who asked for it; its thread is not waited for.
  for (auto& thread : running) thread.detach();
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
  bool wake_idle = false;
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;  // `work` is destroyed on return, outside the lock
    state_->blocking_jobs.push_back(std::move(work));
    if (state_->blocking_jobs.size() <= state_->idle_pool_threads) {
      wake_idle = true;
    } else {
      // The threads that ended on their idle lifetime are joined before another starts.
      ended = state_->take_pool_threads([](const PoolThread& entry) { return entry.ended; });
      // Started under the lock, so that the thread finds its entry once it takes the lock.
      state_->pool.push_back(PoolThread{std::thread([state = state_] { state->run_pool_thread(); })});
    }
  }
  if (wake_idle) state_->blocking_ready.notify_one();
  for (auto& thread : ended) thread.join();
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->pool.begin(), state_->pool.end(), [](const PoolThread& entry) { return !entry.ended; }));
}

}  // namespace velmo::framework
