/*
 * Checks the registry that maps labels to shared windows: adding, finding, erasing one and taking
 * all, first on one thread and then with readers running beside the writer. Windows carry only a
 * number, which lets a test tell which of several windows under the same label it got back.
 */
#include "framework/window_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velmo::framework {
namespace {

struct Window {
  int id = 0;
};

TEST(WindowRegistry, KeepsOneWindowPerLabelAndFindsItByLabelOrByWhatItIs) {
  WindowRegistry<Window> windows;
  const auto main = std::make_shared<Window>(Window{1});
  EXPECT_TRUE(windows.add("main", main));
  EXPECT_FALSE(windows.add("main", std::make_shared<Window>(Window{2})));  // the label is taken
  EXPECT_TRUE(windows.add("notes", std::make_shared<Window>(Window{3})));

  EXPECT_TRUE(windows.contains("main"));
  // Labels are compared with case.
  EXPECT_FALSE(windows.contains("Main"));
  EXPECT_EQ(windows.find("main"), main);
  EXPECT_EQ(windows.find("other"), nullptr);
  EXPECT_EQ(windows.find_if([](const Window& window) { return window.id == 3; }), windows.find("notes"));
  // Window 2 was refused above, so it must not have been stored anywhere.
  EXPECT_EQ(windows.find_if([](const Window& window) { return window.id == 2; }), nullptr);
}

TEST(WindowRegistry, ErasingHandsTheWindowOverAndSaysWhetherAnyIsLeft) {
  WindowRegistry<Window> windows;
  const auto main = std::make_shared<Window>(Window{1});
  windows.add("main", main);
  windows.add("notes", std::make_shared<Window>(Window{2}));

  const auto missing = windows.erase("other");
  EXPECT_EQ(missing.window, nullptr);
  // none_left tells whether the registry is empty, not whether the label was found: two windows
  // remain here.
  EXPECT_FALSE(missing.none_left);

  auto first = windows.erase("main");
  EXPECT_EQ(first.window, main);
  EXPECT_FALSE(first.none_left);
  EXPECT_FALSE(windows.contains("main"));
  EXPECT_TRUE(windows.add("main", std::make_shared<Window>(Window{3})));  // the label is free again

  EXPECT_TRUE(windows.erase("notes").window);
  const auto last = windows.erase("main");
  EXPECT_EQ(last.window->id, 3);
  EXPECT_TRUE(last.none_left);
}

TEST(WindowRegistry, TakingAllEmptiesItAndHandsEveryWindowOver) {
  WindowRegistry<Window> windows;
  windows.add("b", std::make_shared<Window>(Window{2}));
  windows.add("a", std::make_shared<Window>(Window{1}));
  const auto taken = windows.take_all();
  ASSERT_EQ(taken.size(), 2U);
  // The windows went in as "b", then "a", but the result is ordered by label.
  EXPECT_EQ(taken.begin()->first, "a");
  EXPECT_EQ(taken.at("b")->id, 2);
  EXPECT_FALSE(windows.contains("a"));
  EXPECT_TRUE(windows.take_all().empty());
  EXPECT_TRUE(windows.add("a", std::make_shared<Window>(Window{4})));
}

// Other threads look windows up while the UI thread adds and removes them (a lookup outside
// the lock is a race that ThreadSanitizer reports): each sees the rounds' windows in order.
TEST(WindowRegistry, LookupsFromOtherThreadsSeeTheWindowsInTheOrderTheyCame) {
  WindowRegistry<Window> windows;
  std::atomic<bool> done{false};
  std::vector<int> out_of_order(3, 0);
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // Each reader writes only its own slot, and the vector keeps its size, so the references stay
    // valid and the counts need no lock.
    readers.emplace_back([&windows, &done, &late = out_of_order[i]] {
      int last = 0;
      while (!done) {
        const auto window = windows.find("main");
        // Between an erase and the next add the label is free, so finding nothing is normal.
        if (!window) continue;
        // Seeing the same window twice is fine: 5, 5, 9 counts nothing, while 9 followed by 8
        // counts one.
        if (window->id < last) ++late;
        last = window->id;
      }
    });
  }
  for (int round = 1; round <= 2000; ++round) {
    // The add succeeds because the round before freed the label.
    windows.add("main", std::make_shared<Window>(Window{round}));
    windows.erase("main");
  }
  // Must come before the joins, since the readers loop until it is set.
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(out_of_order, std::vector<int>(3, 0));
  // Erasing an unknown label from an empty registry still reports that none is left.
  EXPECT_TRUE(windows.erase("main").none_left);
}

}  // namespace
}  // namespace velmo::framework
