// The basic URL parser: a state machine over the input's code points.
#include "support/url/parser.h"

#include <array>
#include <utility>

#include "support/url/code_points.h"
#include "support/url/host.h"
#include "support/url/percent_encoding.h"

namespace velmo::url {

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool equals_ignoring_ascii_case(std::u32string_view text, std::u32string_view lowercase) {
  if (text.size() != lowercase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lowercase[i]) return false;
  }
  return true;
}

// "." or "%2e", ASCII case-insensitively.
bool is_single_dot_segment(std::u32string_view s) { return s == U"." || equals_ignoring_ascii_case(s, U"%2e"); }

// "..", ".%2e", "%2e." or "%2e%2e", ASCII case-insensitively.
bool is_double_dot_segment(std::u32string_view s) {
  return s == U".." || equals_ignoring_ascii_case(s, U".%2e") || equals_ignoring_ascii_case(s, U"%2e.") ||
         equals_ignoring_ascii_case(s, U"%2e%2e");
}

// Removes leading and trailing C0 control or space, and every ASCII tab or newline.
std::u32string preprocess(std::u32string_view input, bool strip_c0_control_or_space) {
  if (strip_c0_control_or_space) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  std::u32string output;
  output.reserve(input.size());
  for (const char32_t c : input) {
    if (!is_ascii_tab_or_newline(c)) output.push_back(c);
  }
  return output;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.scheme == scheme) return true;
  }
  return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.scheme == scheme) return special.port;
  }
  return std::nullopt;
}

namespace detail {

Expected<Url, ParseError> BasicUrlParser::parse(std::string_view input, const Url* base) {
  // 1. Set url to a new URL; remove any leading and trailing C0 control or space from input.
  // 2-3. Remove all ASCII tab or newline from input.
  Url url;
  BasicUrlParser parser(preprocess(utf8_decode(input), true), base, url, std::nullopt);
  if (!parser.run()) return Unexpected(ParseError::failure);
  return url;
}

Expected<void, ParseError> BasicUrlParser::parse_with_override(std::string_view input, Url& url, State state_override) {
  BasicUrlParser parser(preprocess(utf8_decode(input), false), nullptr, url, state_override);
  return parser.run();
}

BasicUrlParser::BasicUrlParser(std::u32string input, const Url* base, Url& url, std::optional<State> state_override)
    : input_(std::move(input)),
      base_(base),
      url_(url),
      state_override_(state_override),
      state_(state_override.value_or(State::scheme_start)) {}

Expected<void, ParseError> BasicUrlParser::run() {
  const auto end = static_cast<std::ptrdiff_t>(input_.size());
  // 9. Keep running the state machine; after a run at the EOF code point, stop; otherwise
  //    increase pointer by 1 and continue.
  for (;;) {
    Expected<Step, ParseError> step = Step::next;
    switch (state_) {
      case State::scheme_start:
        step = scheme_start_state();
        break;
      case State::scheme:
        step = scheme_state();
        break;
      case State::no_scheme:
        step = no_scheme_state();
        break;
      case State::special_relative_or_authority:
        step = special_relative_or_authority_state();
        break;
      case State::path_or_authority:
        step = path_or_authority_state();
        break;
      case State::relative:
        step = relative_state();
        break;
      case State::relative_slash:
        step = relative_slash_state();
        break;
      case State::special_authority_slashes:
        step = special_authority_slashes_state();
        break;
      case State::special_authority_ignore_slashes:
        step = special_authority_ignore_slashes_state();
        break;
      case State::authority:
        step = authority_state();
        break;
      case State::host:
      case State::hostname:
        step = host_state();
        break;
      case State::port:
        step = port_state();
        break;
      case State::file:
        step = file_state();
        break;
      case State::file_slash:
        step = file_slash_state();
        break;
      case State::file_host:
        step = file_host_state();
        break;
      case State::path_start:
        step = path_start_state();
        break;
      case State::path:
        step = path_state();
        break;
      case State::opaque_path:
        step = opaque_path_state();
        break;
      case State::query:
        step = query_state();
        break;
      case State::fragment:
        step = fragment_state();
        break;
    }
    if (!step) return Unexpected(ParseError::failure);
    if (*step == Step::done) return {};
    if (pointer_ >= end) return {};
    ++pointer_;
  }
}

char32_t BasicUrlParser::c() const {
  if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
  return input_[static_cast<std::size_t>(pointer_)];
}

bool BasicUrlParser::remaining_starts_with(char32_t code_point) const {
  const auto next = static_cast<std::size_t>(pointer_ + 1);
  return next < input_.size() && input_[next] == code_point;
}

bool BasicUrlParser::remaining_starts_with_windows_drive_letter() const {
  // The code point substring from pointer to the end of input starts with a Windows drive
  // letter: two code points that are one, then the end or one of "/", "\", "?", "#".
  const auto start = static_cast<std::size_t>(pointer_);
  if (start + 2 > input_.size()) return false;
  if (!is_windows_drive_letter(std::u32string_view(input_).substr(start, 2))) return false;
  if (start + 2 == input_.size()) return true;
  const char32_t third = input_[start + 2];
  return third == U'/' || third == U'\\' || third == U'?' || third == U'#';
}

void BasicUrlParser::shorten_path() {
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  //    letter, then return. 4. Remove path's last item, if any.
  auto& path = url_.path_segments_;
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

void BasicUrlParser::copy_path_from_base() {
  url_.path_segments_ = base_->path_segments_;
  url_.opaque_path_ = base_->opaque_path_;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::scheme_start_state() {
  // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
  if (is_ascii_alpha(c())) {
    buffer_.push_back(ascii_lower(c()));
    state_ = State::scheme;
  } else if (!state_override_) {
    // 2. Otherwise, if state override is not given, set state to no scheme state and decrease pointer by 1.
    state_ = State::no_scheme;
    --pointer_;
  } else {
    // 3. Otherwise, return failure.
    return Unexpected(ParseError::failure);
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::scheme_state() {
  const char32_t ch = c();
  // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c, lowercased, to buffer.
  if (is_ascii_alphanumeric(ch) || ch == U'+' || ch == U'-' || ch == U'.') {
    buffer_.push_back(ascii_lower(ch));
    return Step::next;
  }
  // 2. Otherwise, if c is U+003A (:), then:
  if (ch == U':') {
    const std::string scheme = utf8_encode(buffer_);
    // 2.1. With a state override, a change between special and non-special is refused, and so
    //      is "file" for a URL with credentials or a port, or leaving "file" with an empty host.
    if (state_override_) {
      if (url_is_special() != is_special_scheme(scheme)) return Step::done;
      if ((url_includes_credentials() || url_.port_) && scheme == "file") return Step::done;
      if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) return Step::done;
    }
    // 2.2. Set url's scheme to buffer.
    url_.scheme_ = scheme;
    // 2.3. If state override is given: drop a port that is the scheme's default, and return.
    if (state_override_) {
      if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
      return Step::done;
    }
    // 2.4. Set buffer to the empty string.
    buffer_.clear();
    if (url_.scheme_ == "file") {
      // 2.5. If url's scheme is "file", set state to file state.
      state_ = State::file;
    } else if (url_is_special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      // 2.6. Otherwise, if url is special, base is non-null, and base's scheme is url's scheme,
      //      set state to special relative or authority state.
      state_ = State::special_relative_or_authority;
    } else if (url_is_special()) {
      // 2.7. Otherwise, if url is special, set state to special authority slashes state.
      state_ = State::special_authority_slashes;
    } else if (remaining_starts_with(U'/')) {
      // 2.8. Otherwise, if remaining starts with "/", set state to path or authority state and
      //      increase pointer by 1.
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // 2.9. Otherwise, set url's path to the empty string and set state to opaque path state.
      url_.opaque_path_ = std::string();
      url_.path_segments_.clear();
      state_ = State::opaque_path;
    }
    return Step::next;
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty string, state to no
  //    scheme state, and start over (from the first code point in input).
  if (!state_override_) {
    buffer_.clear();
    state_ = State::no_scheme;
    pointer_ = -1;
    return Step::next;
  }
  // 4. Otherwise, return failure.
  return Unexpected(ParseError::failure);
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::no_scheme_state() {
  // 1. If base is null, or base has an opaque path and c is not U+0023 (#), return failure.
  if (base_ == nullptr || (base_->opaque_path_ && c() != U'#')) return Unexpected(ParseError::failure);
  if (base_->opaque_path_ && c() == U'#') {
    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), take base's scheme, path and
    //    query, set url's fragment to the empty string, and set state to fragment state.
    url_.scheme_ = base_->scheme_;
    copy_path_from_base();
    url_.query_ = base_->query_;
    url_.fragment_ = std::string();
    state_ = State::fragment;
  } else if (base_->scheme_ != "file") {
    // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease pointer by 1.
    state_ = State::relative;
    --pointer_;
  } else {
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    state_ = State::file;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::special_relative_or_authority_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
  //    authority ignore slashes state and increase pointer by 1.
  if (c() == U'/' && remaining_starts_with(U'/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    // 2. Otherwise, set state to relative state and decrease pointer by 1.
    state_ = State::relative;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::path_or_authority_state() {
  // 1. If c is U+002F (/), then set state to authority state.
  if (c() == U'/') {
    state_ = State::authority;
  } else {
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::relative_state() {
  // 2. Set url's scheme to base's scheme.
  url_.scheme_ = base_->scheme_;
  const char32_t ch = c();
  if (ch == U'/') {
    // 3. If c is U+002F (/), then set state to relative slash state.
    state_ = State::relative_slash;
  } else if (url_is_special() && ch == U'\\') {
    // 4. Otherwise, if url is special and c is U+005C (\), set state to relative slash state.
    state_ = State::relative_slash;
  } else {
    // 5.1. Set url's username, password, host, port, path and query to base's.
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    copy_path_from_base();
    url_.query_ = base_->query_;
    if (ch == U'?') {
      // 5.2. If c is U+003F (?), then set url's query to the empty string, and state to query state.
      url_.query_ = std::string();
      state_ = State::query;
    } else if (ch == U'#') {
      // 5.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to fragment state.
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (ch != kEof) {
      // 5.4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
      //      path, set state to path state and decrease pointer by 1.
      url_.query_.reset();
      shorten_path();
      state_ = State::path;
      --pointer_;
    }
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::relative_slash_state() {
  const char32_t ch = c();
  if (url_is_special() && (ch == U'/' || ch == U'\\')) {
    // 1. If url is special and c is U+002F (/) or U+005C (\), set state to special authority
    //    ignore slashes state.
    state_ = State::special_authority_ignore_slashes;
  } else if (ch == U'/') {
    // 2. Otherwise, if c is U+002F (/), then set state to authority state.
    state_ = State::authority;
  } else {
    // 3. Otherwise, set url's username, password, host and port to base's, state to path
    //    state, and then, decrease pointer by 1.
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::special_authority_slashes_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
  //    authority ignore slashes state and increase pointer by 1.
  if (c() == U'/' && remaining_starts_with(U'/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer by 1.
    state_ = State::special_authority_ignore_slashes;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::special_authority_ignore_slashes_state() {
  // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
  //    decrease pointer by 1. 2. Otherwise, special-scheme-missing-following-solidus validation error.
  if (c() != U'/' && c() != U'\\') {
    state_ = State::authority;
    --pointer_;
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::authority_state() {
  const char32_t ch = c();
  // 1. If c is U+0040 (@), then:
  if (ch == U'@') {
    // 1.2. If atSignSeen is true, then prepend "%40" to buffer.
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    // 1.3. Set atSignSeen to true.
    at_sign_seen_ = true;
    // 1.4. For each codePoint in buffer: the first ":" starts the password; every other code
    //      point is UTF-8 percent-encoded with the userinfo percent-encode set.
    for (const char32_t code_point : buffer_) {
      if (code_point == U':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      utf8_percent_encode(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                          PercentEncodeSet::userinfo);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    return Step::next;
  }
  // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or U+0023 (#), or url is
  //    special and c is U+005C (\), then:
  if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (url_is_special() && ch == U'\\')) {
    // 2.1. If atSignSeen is true and buffer is the empty string, host-missing validation error, return failure.
    if (at_sign_seen_ && buffer_.empty()) return Unexpected(ParseError::failure);
    // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string,
    //      and set state to host state.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
    return Step::next;
  }
  // 3. Otherwise, append c to buffer.
  buffer_.push_back(ch);
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::host_state() {
  const char32_t ch = c();
  // 1. If state override is given and url's scheme is "file", then decrease pointer by 1 and
  //    set state to file host state.
  if (state_override_ && url_.scheme_ == "file") {
    --pointer_;
    state_ = State::file_host;
    return Step::next;
  }
  const IsOpaque is_opaque = url_is_special() ? IsOpaque::no : IsOpaque::yes;
  // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
  if (ch == U':' && !inside_brackets_) {
    // 2.1. If buffer is the empty string, host-missing validation error, return failure.
    if (buffer_.empty()) return Unexpected(ParseError::failure);
    // 2.2. If state override is given and state override is hostname state, then return failure.
    if (state_override_ == State::hostname) return Unexpected(ParseError::failure);
    // 2.3-2.5. Let host be the result of host parsing buffer; set url's host to it, buffer to
    //          the empty string, and state to port state.
    auto host = parse_host(buffer_, is_opaque);
    if (!host) return Unexpected(ParseError::failure);
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::port;
    return Step::next;
  }
  // 3. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or U+0023 (#), or url is
  //    special and c is U+005C (\), then decrease pointer by 1, and then:
  if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (url_is_special() && ch == U'\\')) {
    --pointer_;
    // 3.1. If url is special and buffer is the empty string, host-missing validation error, return failure.
    if (url_is_special() && buffer_.empty()) return Unexpected(ParseError::failure);
    // 3.2. Otherwise, if state override is given, buffer is the empty string, and either url
    //      includes credentials or url's port is non-null, return failure.
    if (state_override_ && buffer_.empty() && (url_includes_credentials() || url_.port_)) {
      return Unexpected(ParseError::failure);
    }
    // 3.3-3.4. Let host be the result of host parsing buffer; set url's host to host, buffer
    //          to the empty string, and state to path start state.
    auto host = parse_host(buffer_, is_opaque);
    if (!host) return Unexpected(ParseError::failure);
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
    // 3.5. If state override is given, then return.
    if (state_override_) return Step::done;
    return Step::next;
  }
  // 4. Otherwise: "[" and "]" track whether c is inside an IPv6 address; append c to buffer.
  if (ch == U'[') inside_brackets_ = true;
  if (ch == U']') inside_brackets_ = false;
  buffer_.push_back(ch);
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::port_state() {
  const char32_t ch = c();
  // 1. If c is an ASCII digit, append c to buffer.
  if (is_ascii_digit(ch)) {
    buffer_.push_back(ch);
    return Step::next;
  }
  // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or U+0023 (#); or url is
  //    special and c is U+005C (\); or state override is given, then:
  if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (url_is_special() && ch == U'\\') || state_override_) {
    // 2.1. If buffer is not the empty string:
    if (!buffer_.empty()) {
      // 2.1.1-2.1.2. Let port be the decimal integer buffer represents; above 65535 is a failure.
      std::uint32_t port = 0;
      for (const char32_t digit : buffer_) {
        port = port * 10 + (digit - U'0');
        if (port > 65535) return Unexpected(ParseError::failure);
      }
      // 2.1.3. Set url's port to null if port is url's scheme's default port; otherwise to port.
      const auto value = static_cast<std::uint16_t>(port);
      if (default_port(url_.scheme_) == value) {
        url_.port_.reset();
      } else {
        url_.port_ = value;
      }
      // 2.1.4. Set buffer to the empty string.
      buffer_.clear();
      // 2.1.5. If state override is given, then return.
      if (state_override_) return Step::done;
    }
    // 2.2. If state override is given, then return failure.
    if (state_override_) return Unexpected(ParseError::failure);
    // 2.3. Set state to path start state and decrease pointer by 1.
    state_ = State::path_start;
    --pointer_;
    return Step::next;
  }
  // 3. Otherwise, port-invalid validation error, return failure.
  return Unexpected(ParseError::failure);
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::file_state() {
  // 1. Set url's scheme to "file". 2. Set url's host to the empty string.
  url_.scheme_ = "file";
  url_.host_ = std::string();
  const char32_t ch = c();
  // 3. If c is U+002F (/) or U+005C (\), then set state to file slash state.
  if (ch == U'/' || ch == U'\\') {
    state_ = State::file_slash;
    return Step::next;
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  if (base_ != nullptr && base_->scheme_ == "file") {
    // 4.1. Set url's host to base's host, url's path to a clone of base's path, and url's
    //      query to base's query.
    url_.host_ = base_->host_;
    copy_path_from_base();
    url_.query_ = base_->query_;
    if (ch == U'?') {
      // 4.2. If c is U+003F (?), set url's query to the empty string and state to query state.
      url_.query_ = std::string();
      state_ = State::query;
    } else if (ch == U'#') {
      // 4.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to fragment state.
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (ch != kEof) {
      // 4.4. Otherwise, if c is not the EOF code point: set url's query to null; shorten url's
      //      path unless the rest of the input starts with a Windows drive letter, in which case
      //      url's path becomes the empty list; set state to path state and decrease pointer by 1.
      url_.query_.reset();
      if (!remaining_starts_with_windows_drive_letter()) {
        shorten_path();
      } else {
        url_.path_segments_.clear();
      }
      state_ = State::path;
      --pointer_;
    }
    return Step::next;
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  state_ = State::path;
  --pointer_;
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::file_slash_state() {
  const char32_t ch = c();
  // 1. If c is U+002F (/) or U+005C (\), then set state to file host state.
  if (ch == U'/' || ch == U'\\') {
    state_ = State::file_host;
    return Step::next;
  }
  // 2.1. If base is non-null and base's scheme is "file": take base's host, and keep base's
  //      drive letter when the rest of the input does not start with one of its own.
  if (base_ != nullptr && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    if (!remaining_starts_with_windows_drive_letter() && !base_->path_segments_.empty() &&
        is_normalized_windows_drive_letter(base_->path_segments_.front())) {
      url_.path_segments_.push_back(base_->path_segments_.front());
    }
  }
  // 2.2. Set state to path state, and decrease pointer by 1.
  state_ = State::path;
  --pointer_;
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::file_host_state() {
  const char32_t ch = c();
  // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#), then
  //    decrease pointer by 1 and then:
  if (ch == kEof || ch == U'/' || ch == U'\\' || ch == U'?' || ch == U'#') {
    --pointer_;
    if (!state_override_ && is_windows_drive_letter(buffer_)) {
      // 1.1. If state override is not given and buffer is a Windows drive letter, set state to
      //      path state (buffer is kept: it becomes the first path segment).
      state_ = State::path;
    } else if (buffer_.empty()) {
      // 1.2. Otherwise, if buffer is the empty string: set url's host to the empty string; if
      //      state override is given, return; set state to path start state.
      url_.host_ = std::string();
      if (state_override_) return Step::done;
      state_ = State::path_start;
    } else {
      // 1.3. Otherwise: host parse buffer; "localhost" becomes the empty host.
      auto host = parse_host(buffer_, url_is_special() ? IsOpaque::no : IsOpaque::yes);
      if (!host) return Unexpected(ParseError::failure);
      if (*host == "localhost") host->clear();
      url_.host_ = std::move(*host);
      if (state_override_) return Step::done;
      buffer_.clear();
      state_ = State::path_start;
    }
    return Step::next;
  }
  // 2. Otherwise, append c to buffer.
  buffer_.push_back(ch);
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::path_start_state() {
  const char32_t ch = c();
  if (url_is_special()) {
    // 1. If url is special: set state to path state; if c is neither "/" nor "\", decrease pointer by 1.
    state_ = State::path;
    if (ch != U'/' && ch != U'\\') --pointer_;
  } else if (!state_override_ && ch == U'?') {
    // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to the
    //    empty string and state to query state.
    url_.query_ = std::string();
    state_ = State::query;
  } else if (!state_override_ && ch == U'#') {
    // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment to
    //    the empty string and state to fragment state.
    url_.fragment_ = std::string();
    state_ = State::fragment;
  } else if (ch != kEof) {
    // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not
    //    U+002F (/), then decrease pointer by 1.
    state_ = State::path;
    if (ch != U'/') --pointer_;
  } else if (state_override_ && !url_.host_) {
    // 5. Otherwise, if state override is given and url's host is null, append the empty string to url's path.
    url_.path_segments_.emplace_back();
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::path_state() {
  const char32_t ch = c();
  const bool special_backslash = url_is_special() && ch == U'\\';
  // 1. If c is the EOF code point or U+002F (/); or url is special and c is U+005C (\); or state
  //    override is not given and c is U+003F (?) or U+0023 (#), then:
  if (ch == kEof || ch == U'/' || special_backslash || (!state_override_ && (ch == U'?' || ch == U'#'))) {
    const bool slash = ch == U'/' || special_backslash;
    if (is_double_dot_segment(buffer_)) {
      // 1.2. If buffer is a double-dot URL path segment: shorten url's path; unless c is a
      //      slash, append the empty string to url's path.
      shorten_path();
      if (!slash) url_.path_segments_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      // 1.3. Otherwise, if buffer is a single-dot URL path segment and c is not a slash,
      //      append the empty string to url's path.
      if (!slash) url_.path_segments_.emplace_back();
    } else {
      // 1.4. Otherwise: a Windows drive letter as the first segment of a file URL is normalized
      //      ("C|" becomes "C:"); append buffer to url's path.
      if (url_.scheme_ == "file" && url_.path_segments_.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = U':';
      }
      url_.path_segments_.push_back(utf8_encode(buffer_));
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    if (ch == U'?') {
      // 1.6. If c is U+003F (?), then set url's query to the empty string and state to query state.
      url_.query_ = std::string();
      state_ = State::query;
    } else if (ch == U'#') {
      // 1.7. If c is U+0023 (#), then set url's fragment to the empty string and state to fragment state.
      url_.fragment_ = std::string();
      state_ = State::fragment;
    }
    return Step::next;
  }
  // 2.3. UTF-8 percent-encode c using the path percent-encode set and append the result to buffer.
  std::string encoded;
  utf8_percent_encode(encoded, ch, PercentEncodeSet::path);
  if (encoded.size() == 1) {
    buffer_.push_back(ch);
  } else {
    buffer_ += ascii_to_code_points(encoded);
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::opaque_path_state() {
  const char32_t ch = c();
  std::string& path = *url_.opaque_path_;
  if (ch == U'?') {
    // 1. If c is U+003F (?), then set url's query to the empty string and state to query state.
    url_.query_ = std::string();
    state_ = State::query;
  } else if (ch == U'#') {
    // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and state to fragment state.
    url_.fragment_ = std::string();
    state_ = State::fragment;
  } else if (ch == U' ') {
    // 3. Otherwise, if c is U+0020 SPACE: append "%20" to url's path when remaining starts with
    //    "?" or "#", so the path never ends in a space; otherwise append a space.
    path += remaining_starts_with(U'?') || remaining_starts_with(U'#') ? "%20" : " ";
  } else if (ch != kEof) {
    // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c using the C0 control
    //    percent-encode set and append the result to url's path.
    utf8_percent_encode(path, ch, PercentEncodeSet::c0_control);
  }
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::query_state() {
  const char32_t ch = c();
  // 2. If state override is not given and c is U+0023 (#), or c is the EOF code point:
  if ((!state_override_ && ch == U'#') || ch == kEof) {
    // 2.1-2.3. Percent-encode buffer with the (special-)query percent-encode set, append it to
    //          url's query, and set buffer to the empty string.
    const PercentEncodeSet set = url_is_special() ? PercentEncodeSet::special_query : PercentEncodeSet::query;
    if (!url_.query_) url_.query_ = std::string();
    *url_.query_ += utf8_percent_encode(buffer_, set);
    buffer_.clear();
    // 2.4. If c is U+0023 (#), then set url's fragment to the empty string and state to fragment state.
    if (ch == U'#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    }
    return Step::next;
  }
  // 3. Otherwise, if c is not the EOF code point, append c to buffer.
  buffer_.push_back(ch);
  return Step::next;
}

Expected<BasicUrlParser::Step, ParseError> BasicUrlParser::fragment_state() {
  // 1. If c is not the EOF code point, UTF-8 percent-encode c using the fragment percent-encode
  //    set and append the result to url's fragment.
  if (c() != kEof) {
    if (!url_.fragment_) url_.fragment_ = std::string();
    utf8_percent_encode(*url_.fragment_, c(), PercentEncodeSet::fragment);
  }
  return Step::next;
}

}  // namespace detail

Expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  return detail::BasicUrlParser::parse(input, base);
}

}  // namespace velmo::url
