// IPv4 and IPv6 address parsing and serialising as the URL Standard defines them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/url/url.h"

namespace velmo::url {

using Ipv4Address = std::uint32_t;
using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last label of a domain is a number, so the host parser reads it as IPv4.
bool ends_in_a_number(std::u32string_view input);

Expected<Ipv4Address, ParseError> parse_ipv4(std::u32string_view input);
std::string serialize_ipv4(Ipv4Address address);

Expected<Ipv6Address, ParseError> parse_ipv6(std::u32string_view input);
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace velmo::url
