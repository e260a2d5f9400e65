/*
 * Checks that channel reference text, a fixed prefix followed by a decimal id, is parsed strictly
 * and that an id is formatted back into the same form.
 */
#include "framework/channel_reference.h"

#include <gtest/gtest.h>

namespace velmo::framework {
namespace {

TEST(ChannelReference, ParsesOnlyThePrefixAndADecimalNumber) {
  // The two longest ids straddle the limit of 64 bits: 18446744073709551615 still fits, and one
  // more must give nullopt rather than wrap round to 0.
  const struct {
    const char* text;
    std::optional<std::uint64_t> id;
  } cases[] = {
      {"__CHANNEL__:0", 0},
      {"__CHANNEL__:42", 42},
      {"__CHANNEL__:9007199254740991", 9007199254740991ULL},
      {"__CHANNEL__:18446744073709551615", 18446744073709551615ULL},
      {"__CHANNEL__:18446744073709551616", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:+1", std::nullopt},
      {"__CHANNEL__:1 ", std::nullopt},
      {"__CHANNEL__:0x10", std::nullopt},
      {"__channel__:1", std::nullopt},
      {"CHANNEL:1", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_channel_reference(c.text), c.id);
  }
  EXPECT_EQ(format_channel_reference(77), "__CHANNEL__:77");
}

}  // namespace
}  // namespace velmo::framework
