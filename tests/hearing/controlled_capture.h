// A capture component that the test controls: it says what the default device is, what
// its mix format is and whether opening and starting succeed, and it lets the test play
// the capture thread (deliver packets, fail) of each stream that was opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/capture_component.h"

namespace velmo::hearing::testing {

// One opened stream, shared between the component and the test.
struct StreamState {
  std::mutex mutex;
  std::condition_variable changed;
  audio::DataHandler on_data;
  audio::ErrorHandler on_error;
  bool started = false;
  bool capture_ended = false;
  bool closed = false;

  // Plays the capture thread: hands one packet to the data handler, if capture runs.
  bool deliver(const audio::Packet& packet) {
    std::lock_guard lock(mutex);
    if (capture_ended || !started) return false;
    on_data(packet);
    return true;
  }
  // Plays a capture error: the error handler once, then capture ends and the handlers go.
  void fail() {
    std::lock_guard lock(mutex);
    if (capture_ended) return;
    on_error(audio::CaptureError::capture_failed);
    end_capture();
  }
  bool wait_closed() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return closed; });
  }
  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }

  // Both under `mutex`.
  void end_capture() {
    capture_ended = true;
    on_data = nullptr;
    on_error = nullptr;
  }
};

struct Script {
  bool has_device = true;
  bool mix_format_fails = false;
  audio::MixFormat format{2, 48000, audio::SampleType::float32};
  bool open_fails = false;
  bool start_fails = false;
};

class ControlledCapture final : public audio::CaptureComponent {
 public:
  void set_script(const Script& script) {
    std::lock_guard lock(mutex_);
    script_ = script;
  }
  std::vector<std::shared_ptr<StreamState>> streams() {
    std::lock_guard lock(mutex_);
    return streams_;
  }

 private:
  class Stream final : public audio::CaptureStream {
   public:
    Stream(std::shared_ptr<StreamState> state, bool start_fails)
        : state_(std::move(state)), start_fails_(start_fails) {}
    ~Stream() override { do_close(); }

   private:
    Expected<void, audio::CaptureError> do_start() override {
      if (start_fails_) return Unexpected(audio::CaptureError::start_failed);
      std::lock_guard lock(state_->mutex);
      state_->started = true;
      return {};
    }
    void do_close() override {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->end_capture();
        state_->closed = true;
      }
      state_->changed.notify_all();
    }
    std::shared_ptr<StreamState> state_;
    bool start_fails_;
  };

  class Device final : public audio::CaptureDevice {
   public:
    Device(ControlledCapture& owner, Script script) : owner_(owner), script_(script) {}

   private:
    Expected<audio::MixFormat, audio::CaptureError> do_mix_format() override {
      if (script_.mix_format_fails) return Unexpected(audio::CaptureError::device_gone);
      return script_.format;
    }
    Expected<std::unique_ptr<audio::CaptureStream>, audio::CaptureError> do_open_capture_stream(
        const audio::MixFormat&, audio::DataHandler on_data, audio::ErrorHandler on_error) override {
      if (script_.open_fails) return Unexpected(audio::CaptureError::stream_setup_failed);
      auto state = std::make_shared<StreamState>();
      state->on_data = std::move(on_data);
      state->on_error = std::move(on_error);
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.streams_.push_back(state);
      }
      return std::unique_ptr<audio::CaptureStream>(std::make_unique<Stream>(state, script_.start_fails));
    }
    ControlledCapture& owner_;
    Script script_;
  };

  Expected<std::unique_ptr<audio::CaptureDevice>, audio::CaptureError> do_default_output_device() override {
    std::lock_guard lock(mutex_);
    if (!script_.has_device) return Unexpected(audio::CaptureError::no_device);
    return std::unique_ptr<audio::CaptureDevice>(std::make_unique<Device>(*this, script_));
  }

  std::mutex mutex_;
  Script script_;
  std::vector<std::shared_ptr<StreamState>> streams_;
};

}  // namespace velmo::hearing::testing
