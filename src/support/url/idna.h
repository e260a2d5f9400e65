// Domain to ASCII: the URL Standard's use of UTS #46 processing.
#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/url/url.h"

namespace velmo::url {

enum class BeStrict { no, yes };

// The URL Standard's "domain to ASCII" of a domain (scalar values); the result is ASCII.
Expected<std::string, ParseError> domain_to_ascii(std::u32string_view domain, BeStrict be_strict);

}  // namespace velmo::url
