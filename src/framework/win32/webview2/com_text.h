// Moving text between the program and the webview's COM interfaces: error codes as
// readable text, strings the webview allocated, and the header block of an answer.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace velmo::framework::win32 {

// "0x80070002 (The system cannot find the file specified)", or the code alone when the
// system has no text for it.
[[nodiscard]] std::string hresult_text(HRESULT result);

// The UTF-8 text of a string that a COM call allocated for the caller, which it frees;
// empty for null.
[[nodiscard]] std::string take_co_string(wchar_t* text);

// The headers of an answer as one block, "Name: value" lines joined by CR LF. A header
// whose name or value holds a CR, an LF or a NUL, or whose name is empty or holds a colon,
// is left out: it could not be told apart from the next header.
[[nodiscard]] std::wstring header_block(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace velmo::framework::win32
