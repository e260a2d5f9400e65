/*
 * Queues copies of pieces for one worker thread, with one mutex guarding the queue, the spare
 * buffers and the flags, and one condition variable announcing their changes. Buffers go round:
 * push fills one, run hands it to the consumer with the lock released, then keeps it for a later
 * push. After a failure, push and finish return the consumer's error.
 */
#include "framework/updater/piece_pipeline.h"

#include <utility>

namespace velmo::framework::updater {

PiecePipeline::PiecePipeline(Consumer consume) : consume_(std::move(consume)), worker_([this] { run(); }) {}

PiecePipeline::~PiecePipeline() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

Expected<void, std::string> PiecePipeline::push(std::span<const std::uint8_t> piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || waiting_.size() < kMostWaitingPieces; });
  if (failed_) return Unexpected(error_);
  std::vector<std::uint8_t> buffer;
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  buffer.assign(piece.begin(), piece.end());
  waiting_.push_back(std::move(buffer));
  lock.unlock();
  changed_.notify_all();
  return {};
}

Expected<void, std::string> PiecePipeline::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || (waiting_.empty() && !busy_); });
  if (failed_) return Unexpected(error_);
  return {};
}

void PiecePipeline::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
    // Closing alone does not drop waiting pieces: they are consumed first, unless the consumer has
    // failed.
    if (waiting_.empty() || failed_) {
      if (closing_) return;
      waiting_.clear();
      continue;
    }
    auto piece = std::move(waiting_.front());
    waiting_.pop_front();
    // Set under the same lock as the pop, so finish cannot mistake an empty queue for a finished
    // one.
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room for the next piece
    auto consumed = consume_(piece);
    lock.lock();
    busy_ = false;
    if (!consumed) {
      failed_ = true;
      error_ = std::move(consumed).error();
      waiting_.clear();
    }
    if (spare_.size() < kMostWaitingPieces) spare_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

}  // namespace velmo::framework::updater
