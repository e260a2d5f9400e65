/*
 * Checks the records frame_batch makes: a kind byte (0 for a message, 1 for the end), a four-byte
 * length with the lowest byte first, then the message's bytes, whose storage is handed on.
 */
#include "framework/ipc/channel_framing.h"

#include <gtest/gtest.h>

namespace velmo::framework::ipc {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes joined(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

TEST(ChannelFraming, RecordsAreKindLengthAndBytes) {
  struct Case {
    ChannelBatch batch;
    Bytes wire;
  };
  std::vector<Case> cases;
  cases.push_back({ChannelBatch{{}, false}, {}});
  cases.push_back({ChannelBatch{{}, true}, {1, 0, 0, 0, 0}});
  cases.push_back({ChannelBatch{{{7}, {}}, false}, {0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0}});
  // The length 0x10203 has a different value in each of its low three bytes, so a wrong byte order
  // would show.
  cases.push_back({ChannelBatch{{Bytes(0x10203, 0xab)}, true}, {}});
  Bytes& big = cases.back().wire;
  big = {0, 0x03, 0x02, 0x01, 0};
  big.insert(big.end(), 0x10203, 0xab);
  big.insert(big.end(), {1, 0, 0, 0, 0});
  for (auto& c : cases) EXPECT_EQ(joined(frame_batch(std::move(c.batch))), c.wire);
}

TEST(ChannelFraming, MessageBytesAreMovedNotCopied) {
  Bytes message(4096, 1);
  const std::uint8_t* storage = message.data();
  ChannelBatch batch;
  batch.messages.push_back(std::move(message));
  const auto pieces = frame_batch(std::move(batch));
  ASSERT_EQ(pieces.size(), 2U);
  // The first piece is the record's head; the second must still be the original allocation.
  EXPECT_EQ(pieces[1].data(), storage);
}

}  // namespace
}  // namespace velmo::framework::ipc
