/*
 * Checks a registry that keeps one object per type and finds it by that type alone. manage takes
 * ownership, try_get answers null for a missing type, and get aborts the process. A second object
 * of a registered type aborts as well, so these two cases run as death tests in a child process.
 */
#include "framework/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmo::framework {
namespace {

struct Counter {
  std::atomic<int> value{0};
};
struct Label {
  std::string text;
};

TEST(StateRegistry, LooksUpEachObjectByItsType) {
  StateRegistry registry;
  EXPECT_EQ(registry.try_get<Counter>(), nullptr);
  auto counter = std::make_unique<Counter>();
  // The raw pointer is taken before the move, as the unique_ptr is null afterwards.
  Counter* registered = counter.get();
  registry.manage(std::move(counter));
  registry.manage(std::make_unique<Label>(Label{"main"}));
  EXPECT_EQ(registry.try_get<Counter>(), registered);
  EXPECT_EQ(&registry.get<Counter>(), registered);
  EXPECT_EQ(registry.get<Label>().text, "main");
}

TEST(StateRegistry, SameObjectForEveryThread) {
  StateRegistry registry;
  registry.manage(std::make_unique<Counter>());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&registry] {
      for (int n = 0; n < 1000; ++n) registry.get<Counter>().value.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads with 1000 additions each give 4000 only if they all reach the same Counter.
  EXPECT_EQ(registry.get<Counter>().value.load(), 4000);
}

TEST(StateRegistryDeathTest, SecondObjectOfATypeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        StateRegistry registry;
        registry.manage(std::make_unique<Counter>());
        registry.manage(std::make_unique<Counter>());
      },
      "");
}

TEST(StateRegistryDeathTest, LookingUpAMissingTypeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        StateRegistry registry;
        (void)registry.get<Label>();
      },
      "");
}

}  // namespace
}  // namespace velmo::framework
