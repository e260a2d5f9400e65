// The asynchronous runtime: a few worker threads that run async tasks (at once or after a
// delay), and a growable pool for blocking work. An async task that needs blocking work
// hands it to the pool with a continuation; the continuation runs on a worker once the
// work is done, so no runtime thread is held while the work blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

// Why blocking work produced no value: it ended abnormally (threw) or was torn down unrun.
enum class TaskFailure { aborted };

template <class T>
using TaskResult = Expected<T, TaskFailure>;

class Runtime {
 public:
  explicit Runtime(std::size_t worker_threads = 2);
  // Stops the runtime (see stop) unless its owner already did.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread. After shutdown the task is dropped unrun.
  void spawn(Job task);

  // Runs `task` on a worker thread once `delay` has passed; no thread waits for it alone,
  // the workers wake when it is due. A task still waiting when the runtime stops is
  // dropped unrun and does not hold the runtime up.
  void spawn_after(std::chrono::steady_clock::duration delay, Job task);

  // Runs `work` on a pool thread (a new one when none is idle), then `then` on a worker
  // with the value, or with TaskFailure::aborted when `work` threw or never ran.
  template <class R>
  void spawn_blocking(UniqueFunction<R()> work, UniqueFunction<void(TaskResult<R>)> then);

  // Runs `work` on a pool thread with nothing to report back.
  void spawn_blocking_detached(Job work);

  // Stops the runtime and joins its threads, on the calling thread: each worker finishes
  // the task it runs and ends, tasks still queued or waiting for their time and blocking
  // work no pool thread has taken yet are destroyed unrun, here and outside the lock, and
  // the idle pool threads end. Work given afterwards is dropped unrun. Blocking work still
  // running is not waited for (it may wait on a capture or a browser for as long as the
  // user likes): its pool thread is let go to end when the work returns, and keeps the
  // runtime's queues alive until then. The owner calls it from a thread of its own, before
  // the last shared owner can go on a runtime thread; later calls do nothing.
  void stop();

  // Pool threads currently alive (busy or idle); for tests and measurements.
  [[nodiscard]] std::size_t blocking_threads() const;

 private:
  struct State;
  // A handle that posts to the workers and stays valid after the runtime is gone
  // (posting then drops the job).
  [[nodiscard]] UniqueFunction<void(Job)> poster() const;

  std::shared_ptr<State> state_;
};

namespace detail {
// Delivers the result of one blocking job exactly once: with the value, or with a failure
// when the job is destroyed before it produced one.
template <class R>
class BlockingCompletion {
 public:
  BlockingCompletion(UniqueFunction<void(Job)> post, UniqueFunction<void(TaskResult<R>)> then)
      : post_(std::move(post)), then_(std::move(then)) {}
  BlockingCompletion(BlockingCompletion&& other) noexcept = default;
  BlockingCompletion& operator=(BlockingCompletion&&) = delete;
  BlockingCompletion(const BlockingCompletion&) = delete;
  BlockingCompletion& operator=(const BlockingCompletion&) = delete;
  ~BlockingCompletion() {
    if (then_) finish(TaskResult<R>(Unexpected(TaskFailure::aborted)));
  }

  void finish(TaskResult<R> result) {
    post_([then = std::move(then_), result = std::move(result)]() mutable { then(std::move(result)); });
  }

 private:
  UniqueFunction<void(Job)> post_;
  UniqueFunction<void(TaskResult<R>)> then_;
};
}  // namespace detail

template <class R>
void Runtime::spawn_blocking(UniqueFunction<R()> work, UniqueFunction<void(TaskResult<R>)> then) {
  spawn_blocking_detached(
      [work = std::move(work), completion = detail::BlockingCompletion<R>(poster(), std::move(then))]() mutable {
        std::optional<R> value;
        try {
          value.emplace(work());
        } catch (...) {
          // Exceptions never leave the pool thread: an abnormal end is reported as a value.
        }
        if (value) completion.finish(std::move(*value));
        // Otherwise the completion's destructor reports the failure.
      });
}

}  // namespace velmo::framework
