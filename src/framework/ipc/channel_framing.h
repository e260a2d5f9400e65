// How one channel read is answered on the wire: a sequence of records, each a kind byte
// (0 message, 1 end), a 32-bit little-endian length and that many bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/channel_hub.h"

namespace velmo::framework::ipc {

inline constexpr std::uint8_t kRecordMessage = 0;
inline constexpr std::uint8_t kRecordEnd = 1;

// The records of `batch` as body pieces: the message bytes are moved, never copied.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> frame_batch(ChannelBatch batch);

}  // namespace velmo::framework::ipc
