// Unicode Normalization Form C of strings of scalar values.
#pragma once

#include <string>
#include <string_view>

namespace velmo::url {

// The NFC form of text (text itself, moved, when it is NFC already).
std::u32string to_nfc(std::u32string text);
// Whether text is in NFC already.
bool is_nfc(std::u32string_view text);

}  // namespace velmo::url
