// The host parser: domains, IPv4, IPv6 and opaque hosts, returned serialized.
#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/url/url.h"

namespace velmo::url {

enum class IsOpaque { no, yes };

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

// The host parser; the result is the host serializer's output for the parsed host.
Expected<std::string, ParseError> parse_host(std::u32string_view input, IsOpaque is_opaque);

}  // namespace velmo::url
