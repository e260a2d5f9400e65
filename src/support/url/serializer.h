// The URL serializer and the origin's ASCII serialization.
#pragma once

#include <string>

#include "support/url/url.h"

namespace velmo::url {

enum class ExcludeFragment { no, yes };

std::string serialize_url(const Url& url, ExcludeFragment exclude_fragment);

}  // namespace velmo::url
