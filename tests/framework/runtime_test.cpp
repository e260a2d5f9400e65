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

}  // namespace
}  // namespace velmo::framework
