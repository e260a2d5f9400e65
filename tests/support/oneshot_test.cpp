/*
 * Checks that waiting on a one-shot channel ends with the value sent from another thread, or with
 * nullopt when the sender is destroyed unsent.
 */
#include "support/oneshot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace velmo {
namespace {

TEST(Oneshot, DeliversTheValueAcrossThreads) {
  auto [sender, receiver] = oneshot::make_channel<std::string>();
  std::thread producer([sender = std::move(sender)]() mutable { std::move(sender).send("48000"); });
  EXPECT_EQ(receiver.wait(), std::optional<std::string>("48000"));
  producer.join();
}

TEST(Oneshot, ReportsClosedWhenTheSenderGoesAwayUnsent) {
  auto [sender, receiver] = oneshot::make_channel<int>();
  // The local takes over the sender and destroys it as the lambda returns.
  std::thread dropper([sender = std::move(sender)]() mutable { auto gone = std::move(sender); });
  EXPECT_EQ(receiver.wait(), std::nullopt);
  dropper.join();
}

}  // namespace
}  // namespace velmo
