// Judging the one request line that a connection to the loopback listener delivers, and
// the two fixed responses the listener speaks.
#pragma once

#include <string>
#include <string_view>

namespace velmo::browser_sign_in {

struct RequestVerdict {
  enum class Kind {
    drop,         // not valid UTF-8: closed without a response
    bad_request,  // answered with the 400 response; the attempt goes on
    accepted,     // answered with the 200 response; `result` holds the callback query
  };
  Kind kind = Kind::bad_request;
  std::string result;  // "?state=...&code=..." or "?state=...&error=access_denied"
};

// `line` is what was read from the connection: the bytes up to and including the first
// line feed, or everything read when the peer closed first or the read limit was reached.
[[nodiscard]] RequestVerdict judge_request_line(std::string_view line, std::string_view expected_state);

// The complete HTTP responses, byte for byte.
[[nodiscard]] std::string_view accepted_response();
[[nodiscard]] std::string_view bad_request_response();

}  // namespace velmo::browser_sign_in
