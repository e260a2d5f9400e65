// The page's reference to a channel, as it travels in a command's arguments: the text
// "__CHANNEL__:" followed by the channel's number in decimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::framework {

inline constexpr std::string_view kChannelReferencePrefix = "__CHANNEL__:";

// The channel number of a reference, or nullopt when `text` is not one (the number is
// 1 to 20 decimal digits, no sign, and fits 64 bits).
[[nodiscard]] std::optional<std::uint64_t> parse_channel_reference(std::string_view text);

[[nodiscard]] std::string format_channel_reference(std::uint64_t id);

}  // namespace velmo::framework
