#include "framework/channel_reference.h"

#include <charconv>

namespace velmo::framework {

std::optional<std::uint64_t> parse_channel_reference(std::string_view text) {
  if (!text.starts_with(kChannelReferencePrefix)) return std::nullopt;
  const std::string_view digits = text.substr(kChannelReferencePrefix.size());
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string format_channel_reference(std::uint64_t id) {
  return std::string(kChannelReferencePrefix) + std::to_string(id);
}

}  // namespace velmo::framework
