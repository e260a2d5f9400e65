// Private to the updater: hands the pieces of a download to a worker thread, so that what
// is done with them (hashing, writing to the disk) overlaps the receiving. At most a few
// pieces wait at any time, so memory stays flat whatever the download's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/expected.h"

namespace velmo::framework::updater {

class PiecePipeline {
 public:
  using Consumer = std::function<Expected<void, std::string>(std::span<const std::uint8_t>)>;

  // Starts the worker, which passes every piece to `consume` in order until one fails.
  explicit PiecePipeline(Consumer consume);
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;
  ~PiecePipeline();

  // Copies `piece` for the worker, waiting while the queue is full; an error once the
  // consumer has failed (the pieces after it are not consumed).
  [[nodiscard]] Expected<void, std::string> push(std::span<const std::uint8_t> piece);
  // Waits until every piece pushed so far has been consumed; the consumer's error if any.
  [[nodiscard]] Expected<void, std::string> finish();

 private:
  void run();

  static constexpr std::size_t kMostWaitingPieces = 16;

  Consumer consume_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> waiting_;
  std::vector<std::vector<std::uint8_t>> spare_;  // consumed buffers, reused
  bool busy_ = false;                             // the worker holds a piece
  bool closing_ = false;
  std::string error_;
  bool failed_ = false;
  std::thread worker_;  // last: started once everything it uses exists
};

}  // namespace velmo::framework::updater
