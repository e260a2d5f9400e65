// A framework channel that records what is sent on it and when it is closed (its last
// reference released), for the tests of the hearing subsystem.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/channel.h"

namespace velmo::hearing::testing {

struct ChannelLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> messages;
  bool closed = false;

  std::vector<std::vector<std::uint8_t>> snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }
  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
  // Waits (generously, so a hang fails instead of blocking the suite) for the close.
  bool wait_closed() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return closed; });
  }
  bool wait_messages(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return messages.size() >= count; });
  }
};

class RecordingChannel final : public framework::Channel {
 public:
  explicit RecordingChannel(std::shared_ptr<ChannelLog> log) : Channel(1), log_(std::move(log)) {}
  ~RecordingChannel() override {
    {
      std::lock_guard lock(log_->mutex);
      log_->closed = true;
    }
    log_->changed.notify_all();
  }

 private:
  bool do_send(std::vector<std::uint8_t>&& payload) override {
    {
      std::lock_guard lock(log_->mutex);
      log_->messages.push_back(std::move(payload));
    }
    log_->changed.notify_all();
    return true;
  }

  std::shared_ptr<ChannelLog> log_;
};

// A channel and the log that outlives it.
struct RecordedChannel {
  std::shared_ptr<ChannelLog> log = std::make_shared<ChannelLog>();
  framework::ChannelRef channel = std::make_shared<RecordingChannel>(log);
};

}  // namespace velmo::hearing::testing
