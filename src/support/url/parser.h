// The basic URL parser of the URL Standard, with its states named as the Standard names them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/url/url.h"

namespace velmo::url {

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

namespace detail {

class BasicUrlParser {
 public:
  // The basic URL parser on a new URL record.
  static Expected<Url, ParseError> parse(std::string_view input, const Url* base);
  // The basic URL parser with a URL and a state override, as the API setters run it. On failure
  // the URL may hold part of the new value, as the Standard's algorithm leaves it.
  static Expected<void, ParseError> parse_with_override(std::string_view input, Url& url, State state_override);

 private:
  enum class Step { next, done };

  BasicUrlParser(std::u32string input, const Url* base, Url& url, std::optional<State> state_override);
  Expected<void, ParseError> run();

  // One function per state; each returns whether to go on, or a failure.
  Expected<Step, ParseError> scheme_start_state();
  Expected<Step, ParseError> scheme_state();
  Expected<Step, ParseError> no_scheme_state();
  Expected<Step, ParseError> special_relative_or_authority_state();
  Expected<Step, ParseError> path_or_authority_state();
  Expected<Step, ParseError> relative_state();
  Expected<Step, ParseError> relative_slash_state();
  Expected<Step, ParseError> special_authority_slashes_state();
  Expected<Step, ParseError> special_authority_ignore_slashes_state();
  Expected<Step, ParseError> authority_state();
  Expected<Step, ParseError> host_state();
  Expected<Step, ParseError> port_state();
  Expected<Step, ParseError> file_state();
  Expected<Step, ParseError> file_slash_state();
  Expected<Step, ParseError> file_host_state();
  Expected<Step, ParseError> path_start_state();
  Expected<Step, ParseError> path_state();
  Expected<Step, ParseError> opaque_path_state();
  Expected<Step, ParseError> query_state();
  Expected<Step, ParseError> fragment_state();

  char32_t c() const;
  bool remaining_starts_with(char32_t code_point) const;
  bool remaining_starts_with_windows_drive_letter() const;
  bool url_is_special() const { return is_special_scheme(url_.scheme_); }
  bool url_includes_credentials() const { return !url_.username_.empty() || !url_.password_.empty(); }
  void shorten_path();
  void copy_path_from_base();

  std::u32string input_;
  const Url* base_;
  Url& url_;
  std::optional<State> state_override_;
  State state_;
  std::u32string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

}  // namespace detail

}  // namespace velmo::url
