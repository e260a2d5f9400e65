// What a capture stream's handlers saw, for the tests of the capture backends: the samples of
// every packet, which thread delivered them, the errors, and where and whether the data
// handler was destroyed. The handlers share the record with the test; every field is under
// `mutex`, and `changed` is notified after each change.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "audio/capture_error.h"
#include "audio/capture_stream.h"

namespace velmo::testing {

struct CaptureRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> float_samples;
  std::vector<std::int16_t> int16_samples;
  float loudest = 0;               // the largest magnitude of any sample, int16 ones scaled to [-1, 1]
  std::thread::id capture_thread;  // the thread of the first packet
  bool more_than_one_thread = false;
  std::vector<audio::CaptureError> errors;
  int data_after_error = 0;  // packets delivered after an error
  bool data_handler_destroyed = false;
  std::thread::id destroyed_on;

  [[nodiscard]] std::size_t sample_count() const { return float_samples.size() + int16_samples.size(); }

  // Waits (generously, so that a hang fails instead of blocking the suite) until `predicate`,
  // called under the lock, holds; false if it never did.
  template <class Predicate>
  bool wait(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return predicate(); });
  }
};

namespace capture_recorder_detail {

// Marks the data handler's end in the record when the handler is destroyed.
struct HandlerLifetime {
  explicit HandlerLifetime(std::shared_ptr<CaptureRecord> log) : record(std::move(log)) {}
  HandlerLifetime(HandlerLifetime&&) noexcept = default;
  HandlerLifetime& operator=(HandlerLifetime&&) = delete;
  HandlerLifetime(const HandlerLifetime&) = delete;
  HandlerLifetime& operator=(const HandlerLifetime&) = delete;
  ~HandlerLifetime() {
    if (!record) return;
    {
      std::lock_guard lock(record->mutex);
      record->data_handler_destroyed = true;
      record->destroyed_on = std::this_thread::get_id();
    }
    record->changed.notify_all();
  }
  std::shared_ptr<CaptureRecord> record;
};

}  // namespace capture_recorder_detail

// A data handler that appends each packet's samples to `record`.
inline audio::DataHandler recording_data_handler(const std::shared_ptr<CaptureRecord>& record) {
  return [lifetime = capture_recorder_detail::HandlerLifetime(record)](const audio::Packet& packet) {
    CaptureRecord& log = *lifetime.record;
    {
      std::lock_guard lock(log.mutex);
      const auto self = std::this_thread::get_id();
      if (log.capture_thread == std::thread::id()) log.capture_thread = self;
      if (log.capture_thread != self) log.more_than_one_thread = true;
      if (!log.errors.empty()) ++log.data_after_error;
      std::visit(
          [&](const auto& samples) {
            using Sample = std::decay_t<decltype(samples[0])>;
            auto& kept = [&]() -> std::vector<Sample>& {
              if constexpr (std::is_same_v<Sample, float>) {
                return log.float_samples;
              } else {
                return log.int16_samples;
              }
            }();
            kept.insert(kept.end(), samples.begin(), samples.end());
            for (const Sample sample : samples) {
              const float value =
                  std::is_same_v<Sample, float> ? static_cast<float>(sample) : static_cast<float>(sample) / 32768.0f;
              log.loudest = std::max(log.loudest, std::fabs(value));
            }
          },
          packet);
    }
    log.changed.notify_all();
  };
}

// An error handler that appends each error to `record`.
inline audio::ErrorHandler recording_error_handler(const std::shared_ptr<CaptureRecord>& record) {
  return [record](audio::CaptureError error) {
    {
      std::lock_guard lock(record->mutex);
      record->errors.push_back(error);
    }
    record->changed.notify_all();
  };
}

}  // namespace velmo::testing
