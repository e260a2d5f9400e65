// A channel to the page: ordered binary messages from native code to the frame that
// created it. Shared by reference count; when the last native reference is released the
// page's end notification follows every message sent before it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmo::framework {

class Channel {
 public:
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Sends one binary message from any thread; the bytes are moved, never copied.
  // Returns false when the message cannot be delivered (the page is gone).
  bool send(std::vector<std::uint8_t>&& payload) { return do_send(std::move(payload)); }

  [[nodiscard]] std::uint64_t id() const { return id_; }

 protected:
  explicit Channel(std::uint64_t id) : id_(id) {}

 private:
  virtual bool do_send(std::vector<std::uint8_t>&& payload) = 0;

  std::uint64_t id_;
};

using ChannelRef = std::shared_ptr<Channel>;

}  // namespace velmo::framework
