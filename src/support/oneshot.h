// A single-use channel between two threads. The receiver learns either the one value
// or that the sending side went away without sending (a dropped job, a thread that ended).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmo::oneshot {

namespace detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  // Delivers the value and gives up the sending side.
  void send(T value) && {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->value.emplace(std::move(value));
      slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
    slot_.reset();
  }

 private:
  void release() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
    slot_.reset();
  }

  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Blocks until the value arrives or the sender is gone; nullopt means closed unsent.
  [[nodiscard]] std::optional<T> wait() {
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait(lock, [&] { return slot_->sender_gone; });
    return std::move(slot_->value);
  }

 private:
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Sender<T>(slot), Receiver<T>(slot)};
}

}  // namespace velmo::oneshot
