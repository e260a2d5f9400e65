/*
 * Checks a pipeline that hands pieces to a consumer on a worker thread. push passes a piece on,
 * and finish waits until the worker has consumed them all or failed. The consumer's first error
 * stops the work and comes back from finish and from a later push.
 */
#include "framework/updater/piece_pipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::framework::updater {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PiecePipeline, ConsumesEveryPieceInOrderOnItsWorker) {
  std::string consumed;
  std::thread::id worker;
  PiecePipeline pipeline([&](std::span<const std::uint8_t> piece) -> Expected<void, std::string> {
    worker = std::this_thread::get_id();
    consumed.append(piece.begin(), piece.end());
    return {};
  });
  std::string sent;
  for (int i = 0; i < 2000; ++i) {
    // Lives for one turn of the loop only, so the pipeline cannot count on the span after push
    // returns.
    const std::string piece = std::to_string(i) + ",";
    sent += piece;
    ASSERT_TRUE(pipeline.push(bytes_of(piece)));
  }
  ASSERT_TRUE(pipeline.finish());
  EXPECT_EQ(consumed, sent);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(PiecePipeline, StopsAtTheFirstFailureAndReportsIt) {
  int calls = 0;
  PiecePipeline pipeline([&](std::span<const std::uint8_t> piece) -> Expected<void, std::string> {
    ++calls;
    if (std::string(piece.begin(), piece.end()) == "bad") return Unexpected(std::string("disk full"));
    return {};
  });
  ASSERT_TRUE(pipeline.push(bytes_of("good")));
  // This push succeeds although its piece fails: the error arises on the worker and is reported by
  // finish.
  ASSERT_TRUE(pipeline.push(bytes_of("bad")));
  const auto finished = pipeline.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "disk full");
  const auto after = pipeline.push(bytes_of("more"));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "disk full");
  ASSERT_FALSE(pipeline.finish());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velmo::framework::updater
