#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/oneshot.h"

namespace velmo::framework {
namespace {

// The last owner of the runtime let go of by one of its own tasks: the worker that runs it
// cannot wait for itself, and the runtime still goes without ending the process.
TEST(Runtime, ALastOwnerReleasedByItsOwnTaskEndsTheRuntime) {
  auto runtime = std::make_unique<Runtime>(1);
  Runtime& spawner = *runtime;
  std::promise<std::thread::id> released_on;
  auto released = released_on.get_future();
  spawner.spawn([owned = std::shared_ptr<Runtime>(std::move(runtime)), &released_on]() mutable {
    owned.reset();
    released_on.set_value(std::this_thread::get_id());
  });
  ASSERT_EQ(released.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(released.get(), std::this_thread::get_id());
}

TEST(Runtime, ContinuationGetsTheBlockingResultOnAWorker) {
  Runtime runtime(1);
  std::promise<std::pair<int, std::thread::id>> done;
  std::thread::id pool_thread;
  runtime.spawn_blocking<int>(
      [&] {
        pool_thread = std::this_thread::get_id();
        return 42;
      },
      [&](TaskResult<int> result) {
        done.set_value({result.value_or(-1), std::this_thread::get_id()});
      });
  const auto [value, continuation_thread] = done.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_NE(continuation_thread, pool_thread);
}

TEST(Runtime, BlockingWorkThatThrowsIsReportedAsAborted) {
  Runtime runtime(1);
  std::promise<bool> aborted;
  runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("listener died"); },
                              [&](TaskResult<int> result) { aborted.set_value(!result.has_value()); });
  EXPECT_TRUE(aborted.get_future().get());
}

// A single worker must stay free while blocking work waits: an async task that awaits a
// blocking job which itself waits for a second async task must not deadlock.
TEST(Runtime, AwaitingBlockingWorkDoesNotHoldTheWorker) {
  Runtime runtime(1);
  auto [release, released] = oneshot::make_channel<int>();
  std::promise<int> done;
  runtime.spawn([&, released = std::move(released)]() mutable {
    runtime.spawn_blocking<int>([released = std::move(released)]() mutable { return released.wait().value_or(-1); },
                                [&](TaskResult<int> result) { done.set_value(result.value_or(-2)); });
  });
  runtime.spawn([release = std::move(release)]() mutable { std::move(release).send(7); });
  EXPECT_EQ(done.get_future().get(), 7);
}

TEST(Runtime, PoolGrowsForConcurrentBlockingWork) {
  Runtime runtime(1);
  constexpr int kJobs = 4;
  std::promise<void> all_started;
  std::atomic<int> started{0};
  std::promise<void> go;
  std::shared_future<void> go_signal = go.get_future().share();
  std::promise<int> finished;
  std::atomic<int> finished_count{0};
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking<int>(
        [&, go_signal] {
          if (++started == kJobs) all_started.set_value();
          go_signal.wait();  // every job blocks until all of them run at once
          return 1;
        },
        [&](TaskResult<int>) {
          if (++finished_count == kJobs) finished.set_value(kJobs);
        });
  }
  all_started.get_future().wait();
  EXPECT_GE(runtime.blocking_threads(), static_cast<std::size_t>(kJobs));
  go.set_value();
  EXPECT_EQ(finished.get_future().get(), kJobs);
}

TEST(Runtime, ADelayedTaskRunsOnAWorkerOnceItsDelayHasPassed) {
  Runtime runtime(1);
  constexpr auto delay = std::chrono::milliseconds(30);
  std::promise<std::pair<std::chrono::steady_clock::time_point, std::thread::id>> ran;
  const auto given = std::chrono::steady_clock::now();
  runtime.spawn_after(delay, [&] { ran.set_value({std::chrono::steady_clock::now(), std::this_thread::get_id()}); });
  const auto [when, where] = ran.get_future().get();
  EXPECT_GE(when - given, delay);
  EXPECT_NE(where, std::this_thread::get_id());
}

// A delayed task waits for its time while the workers go on with other tasks, and one
// still waiting when the runtime stops is dropped unrun, without holding the stop up.
TEST(Runtime, APendingDelayedTaskNeitherRunsEarlyNorKeepsTheRuntime) {
  auto runtime = std::make_unique<Runtime>(2);
  std::atomic<bool> delayed_ran = false;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> observer = held;
  runtime->spawn_after(std::chrono::hours(1), [&delayed_ran, held = std::move(held)] { delayed_ran = true; });
  for (int round = 0; round < 3; ++round) {
    std::promise<void> done;
    runtime->spawn([&] { done.set_value(); });
    done.get_future().get();
  }
  EXPECT_FALSE(delayed_ran);
  EXPECT_FALSE(observer.expired());
  runtime.reset();
  EXPECT_FALSE(delayed_ran);
  EXPECT_TRUE(observer.expired());
}

// A task due soon, given after one due much later, runs first and without waiting for it.
TEST(Runtime, DelayedTasksRunByWhenTheyAreDue) {
  Runtime runtime(1);
  std::atomic<bool> late_ran = false;
  runtime.spawn_after(std::chrono::hours(1), [&] { late_ran = true; });
  std::promise<bool> soon;
  runtime.spawn_after(std::chrono::milliseconds(1), [&] { soon.set_value(late_ran.load()); });
  EXPECT_FALSE(soon.get_future().get());
}

// Counts, from a thread's own exit, the threads that ended after a test pointed their
// witness at its counter.
struct ThreadEndWitness {
  std::shared_ptr<std::atomic<int>> ended;
  ThreadEndWitness() = default;
  ThreadEndWitness(const ThreadEndWitness&) = delete;
  ThreadEndWitness& operator=(const ThreadEndWitness&) = delete;
  ~ThreadEndWitness() {
    if (ended) ++*ended;
  }
};
thread_local ThreadEndWitness thread_end_witness;

// Stopping joins what the runtime started: once stop returns, the worker and the idle pool
// thread have ended (their thread-locals are gone), and no pool thread is left.
TEST(Runtime, StopJoinsTheWorkersAndTheIdlePoolThreads) {
  // Shared with the witnesses, which may outlive the test where a join does not wait for them.
  const auto ended = std::make_shared<std::atomic<int>>(0);
  Runtime runtime(1);
  std::promise<void> task_ran;
  std::promise<void> work_ran;
  runtime.spawn([&, ended] {
    thread_end_witness.ended = ended;
    task_ran.set_value();
  });
  runtime.spawn_blocking_detached([&, ended] {
    thread_end_witness.ended = ended;
    work_ran.set_value();
  });
  task_ran.get_future().wait();
  work_ran.get_future().wait();
  runtime.stop();
  EXPECT_EQ(runtime.blocking_threads(), 0U);
#ifndef _WIN32
  // The MinGW runtime ends a thread's thread-locals after its join may have returned.
  EXPECT_EQ(ended->load(), 2);
#endif
}

// Blocking work that still runs when the runtime stops does not hold the stop up, and
// finishes afterwards; work given after the stop is dropped unrun, its continuation too.
TEST(Runtime, StopDoesNotWaitForRunningBlockingWorkAndDropsLaterWork) {
  auto runtime = std::make_unique<Runtime>(1);
  auto [release, released] = oneshot::make_channel<int>();
  auto [report, reported] = oneshot::make_channel<int>();
  std::promise<void> started;
  runtime->spawn_blocking_detached([&started, released = std::move(released), report = std::move(report)]() mutable {
    started.set_value();
    std::move(report).send(released.wait().value_or(-1));
  });
  started.get_future().wait();
  runtime->stop();

  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> observer = held;
  std::atomic<bool> later_ran = false;
  runtime->spawn_blocking<int>(
      [&later_ran] {
        later_ran = true;
        return 1;
      },
      [&later_ran, held = std::move(held)](TaskResult<int>) { later_ran = true; });
  EXPECT_TRUE(observer.expired());
  EXPECT_FALSE(later_ran);

  runtime.reset();
  std::move(release).send(3);
  EXPECT_EQ(reported.wait(), std::optional<int>(3));
}

}  // namespace
}  // namespace velmo::framework
