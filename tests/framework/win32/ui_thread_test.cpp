#include "framework/win32/ui_thread.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "framework/platform.h"

namespace velmo::framework::win32 {
namespace {

// Counts how many of its copies were destroyed without having run.
struct Probe {
  std::shared_ptr<int> destroyed_unrun = std::make_shared<int>(0);
};
struct Tracked {
  explicit Tracked(std::shared_ptr<int> counter) : unrun(std::move(counter)) {}
  Tracked(Tracked&& other) noexcept : unrun(std::move(other.unrun)), ran(other.ran) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (unrun && !ran) ++*unrun;
  }
  std::shared_ptr<int> unrun;
  bool ran = false;
};

// The jobs `post_numbered` posted: their numbers in the order they ran, and the thread each ran on.
struct Runs {
  std::vector<int> order;
  std::vector<DWORD> threads;
};

// Starts a thread that posts jobs 0 to count - 1 to `ui_thread`, then one that quits its
// loop with `quit_code`, and ends.
std::thread post_numbered(const UiThreadRef& ui_thread, int count, int quit_code, Runs& runs) {
  return std::thread([&ui_thread, count, quit_code, &runs] {
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(ui_thread->post([&runs, i] {
        runs.order.push_back(i);
        runs.threads.push_back(GetCurrentThreadId());
      }));
    }
    EXPECT_TRUE(ui_thread->post([quit_code] { PostQuitMessage(quit_code); }));
  });
}

TEST(UiThreadQueue, JobsFromOtherThreadsRunOnTheUiThreadInOrder) {
  auto queue = UiThreadQueue::create();
  ASSERT_TRUE(queue.has_value());
  const DWORD ui_thread = GetCurrentThreadId();
  Runs runs;
  const UiThreadRef poster = *queue;
  std::thread other = post_numbered(poster, 100, 7, runs);
  EXPECT_EQ(run_message_loop(), 7);
  other.join();
  ASSERT_EQ(runs.order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(runs.order[i], i);
  for (const auto thread : runs.threads) EXPECT_EQ(thread, ui_thread);
}

TEST(UiThreadQueue, AJobPostedFromTheUiThreadRunsOnALaterTurn) {
  auto queue = UiThreadQueue::create();
  ASSERT_TRUE(queue.has_value());
  bool ran = false;
  EXPECT_TRUE((*queue)->post([&] {
    ran = true;
    PostQuitMessage(0);
  }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(run_message_loop(), 0);
  EXPECT_TRUE(ran);
}

// The queue is its own poster, so nothing can post to it once it is gone: the jobs still
// waiting then are destroyed unrun, and the message that would have run them finds no queue.
TEST(UiThreadQueue, JobsLeftWhenTheQueueGoesAreDestroyedUnrun) {
  Probe probe;
  auto queue = UiThreadQueue::create();
  ASSERT_TRUE(queue.has_value());
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE((*queue)->post([tracked = Tracked(probe.destroyed_unrun)]() mutable { tracked.ran = true; }));
  }
  queue->reset();
  EXPECT_EQ(*probe.destroyed_unrun, 2);
  PostQuitMessage(0);
  EXPECT_EQ(run_message_loop(), 0);
  EXPECT_EQ(*probe.destroyed_unrun, 2);
}

// The thread that makes the queue is in a single-threaded apartment for as long as the
// queue lives, and leaves it with the queue.
TEST(UiThreadQueue, TheQueueHoldsItsThreadInASingleThreadedApartment) {
  std::thread fresh([] {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    auto queue = UiThreadQueue::create();
    ASSERT_TRUE(queue.has_value());
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << "apartment type " << type;
    queue->reset();
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  });
  fresh.join();
}

TEST(UiThreadQueue, TheProcessUiThreadRunsWhatWasPostedBeforeItsLoopRan) {
  const UiThreadRef ui_thread = platform::default_ui_thread();
  const DWORD this_thread = GetCurrentThreadId();
  Runs runs;
  post_numbered(ui_thread, 3, 3, runs).join();
  EXPECT_TRUE(runs.order.empty());
  EXPECT_EQ(run_message_loop(), 3);
  EXPECT_EQ(runs.order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(runs.threads, (std::vector<DWORD>(3, this_thread)));
}

// One poster for the whole process, however often it is asked for, on a thread in a
// single-threaded apartment, as the webview and the shell's COM objects require.
TEST(UiThreadQueue, TheProcessHasOnePosterOnASingleThreadedApartment) {
  const UiThreadRef first = platform::default_ui_thread();
  EXPECT_EQ(platform::default_ui_thread(), first);
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << "apartment type " << type;
}

}  // namespace
}  // namespace velmo::framework::win32
