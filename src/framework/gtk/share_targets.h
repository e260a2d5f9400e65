// What the share sheet's targets do with the shared title and text, apart from the
// widgets: the e-mail address to open, the file name to suggest, the file to write.
#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace velmo::framework::gtk {

// A mailto: URI (RFC 6068) with no recipient, the subject and the body. Every byte but
// the unreserved characters is percent-encoded, UTF-8 as it stands; line breaks in the
// body become %0D%0A, line breaks in the subject become spaces (a header field is one line).
[[nodiscard]] std::string mailto_address(std::string_view subject, std::string_view body);

// A file name for saving the text: the title without path separators, control characters
// or leading dots, at most 200 bytes, with ".txt"; `untitled` with ".txt" when nothing is
// left.
[[nodiscard]] std::string suggested_file_name(std::string_view title, std::string_view untitled);

// Writes `text` to `path` exactly: into a new file beside it that is flushed to disk and
// then renamed over the target, so a reader never sees a half-written file. The error is
// a sentence for the user.
[[nodiscard]] Expected<void, std::string> save_text_file(const std::string& path, std::string_view text);

}  // namespace velmo::framework::gtk
