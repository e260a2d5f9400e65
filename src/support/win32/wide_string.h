// Conversions between the program's UTF-8 text and the UTF-16 text of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace velmo::win32 {

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD, so the result is always
// something the system can show.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8. A surrogate without its partner is written in the three-byte form of
// its code point, which no UTF-8 check accepts: text that was not valid Unicode stays
// recognisable as such instead of being silently repaired.
[[nodiscard]] std::string to_utf8(std::wstring_view utf16);

}  // namespace velmo::win32
