#include "framework/ipc/channel_framing.h"

#include <utility>

namespace velmo::framework::ipc {

namespace {

std::vector<std::uint8_t> record_head(std::uint8_t kind, std::size_t size) {
  // Lowest byte first: a size of 300 gives 44, 1, 0, 0 after the kind byte.
  const auto n = static_cast<std::uint32_t>(size);
  return {kind, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

}  // namespace

std::vector<std::vector<std::uint8_t>> frame_batch(ChannelBatch batch) {
  std::vector<std::vector<std::uint8_t>> pieces;
  pieces.reserve(batch.messages.size() * 2 + 1);
  for (auto& message : batch.messages) {
    pieces.push_back(record_head(kRecordMessage, message.size()));
    if (!message.empty()) pieces.push_back(std::move(message));
  }
  if (batch.closed) pieces.push_back(record_head(kRecordEnd, 0));
  return pieces;
}

}  // namespace velmo::framework::ipc
