// Reading the tool's JSON input lines.
#pragma once

#include <string>
#include <string_view>

namespace url_inspect {

// JSON text with every \u escape of a lone UTF-16 surrogate replaced by \uFFFD. JavaScript
// strings may hold lone surrogates, and the URL API turns each into U+FFFD before parsing
// (USVString conversion); a strict JSON parser rejects them instead.
std::string replace_lone_surrogate_escapes(std::string_view json_text);

}  // namespace url_inspect
