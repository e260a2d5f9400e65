/*
 * Decides from the raw bytes of one request line whether it is the awaited callback, and rebuilds
 * the query from its decoded parts instead of passing on the received text. Encoding, line ending,
 * token count, path and parameters are checked in that order. Invalid UTF-8 yields a drop; every
 * other failure yields the default verdict, a bad request.
 */
#include "browser_sign_in/request_line.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "support/url/url.h"

namespace velmo::browser_sign_in {

namespace {

constexpr std::string_view kCallbackPath = "/velmo/sign-in";

// Content-Length is counted by hand: this body is 37 bytes, and changing the text without the
// number would cut the page short or promise bytes that never come.
constexpr std::string_view kAcceptedResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "Content-Length: 37\r\n"
    "\r\n"
    "Return to Velmo to finish signing in.";

constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "Content-Length: 44\r\n"
    "\r\n"
    "This sign-in attempt is no longer available.";

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // These bounds narrow only the second byte; later ones take 80 to BF. E0 80 80 fails because
    // 80 is below A0, and ED A0 80 fails because A0 is above 9F.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off at the end is refused before its missing bytes are read.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto continuation = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (continuation < min || continuation > max) return false;
    }
    i += length;
  }
  return true;
}

// ASCII white space as the URL Standard and HTML define it: tab, line feed, form feed,
// carriage return, space.
bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Runs of white space count as one separator and yield no empty tokens. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> split_on_ascii_whitespace(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_whitespace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_whitespace(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The state is a CSRF token (RFC 6749, section 10.12), so it is compared without an early
// exit that would let the time taken reveal how many leading bytes matched. Its length
// is fixed and public.
bool same_state(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    // XOR is zero only for equal bytes and OR keeps every set bit, so 0x61 against 0x63 leaves
    // 0x02 whatever follows.
    difference = static_cast<unsigned char>(
        difference | (static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i])));
  }
  return difference == 0;
}

struct Answer {
  std::string name;
  std::string value;
};

// The callback query of an acceptable target, or nullopt.
std::optional<std::string> callback_result(std::string_view target, std::string_view expected_state) {
  const std::size_t question_mark = target.find('?');
  // The raw path is compared before URL parsing can normalise it, so /velmo/x/../sign-in? is
  // refused: its question mark is at 19, not 14. A target without a question mark fails the first
  // test.
  if (question_mark != kCallbackPath.size() || target.substr(0, question_mark) != kCallbackPath) return std::nullopt;

  const auto parsed = url::parse(std::string("http://127.0.0.1").append(target));
  if (!parsed) return std::nullopt;

  std::optional<std::string> state;
  std::optional<Answer> answer;
  for (auto& [name, value] : url::parse_form_urlencoded(parsed->query().value_or(std::string()))) {
    if (name == "code") {
      // Code and error share `answer`, so a repeated code, or a code together with an error, is
      // refused in either order.
      if (answer || value.empty()) return std::nullopt;
      answer = Answer{"code", std::move(value)};
    } else if (name == "state") {
      if (state) return std::nullopt;
      state = std::move(value);
    } else if (name == "error") {
      if (answer || value != "access_denied") return std::nullopt;
      answer = Answer{"error", "access_denied"};
    } else {
      return std::nullopt;
    }
  }
  if (!state || !same_state(*state, expected_state) || !answer) return std::nullopt;

  // The state comes first whatever order the request used, and the values are encoded afresh.
  return "?" + url::serialize_form_urlencoded(
                   {{"state", std::string(expected_state)}, {std::move(answer->name), std::move(answer->value)}});
}

}  // namespace

RequestVerdict judge_request_line(std::string_view line, std::string_view expected_state) {
  if (!is_valid_utf8(line)) return {RequestVerdict::Kind::drop, {}};
  // The size test keeps the subtraction from wrapping on lines of zero or one byte. A line cut off
  // by the read limit, or ended by a bare line feed, is refused here.
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return {};
  line.remove_suffix(2);

  const auto tokens = split_on_ascii_whitespace(line);
  if (tokens.size() != 3 || tokens[0] != "GET" || tokens[2] != "HTTP/1.1") return {};

  auto result = callback_result(tokens[1], expected_state);
  if (!result) return {};
  return {RequestVerdict::Kind::accepted, std::move(*result)};
}

std::string_view accepted_response() { return kAcceptedResponse; }

std::string_view bad_request_response() { return kBadRequestResponse; }

}  // namespace velmo::browser_sign_in
