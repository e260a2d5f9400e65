// URL records as the URL Standard defines them, the basic URL parser that makes them,
// their serialisation, and application/x-www-form-urlencoded parsing and serialising.
// Input and output strings are UTF-8; invalid UTF-8 in an input is read as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected.h"
#include "support/url/origin.h"

namespace velmo::url {

enum class ParseError { failure };

namespace detail {
class BasicUrlParser;
}

// A parsed URL record per the URL Standard; a copyable value.
class Url {
 public:
  std::string href() const;         // the URL serializer
  Origin origin() const;            // the URL's origin; Origin::serialize() gives its ASCII form
  std::string protocol() const;     // scheme + ":", e.g. "https:"
  std::string_view scheme() const;  // e.g. "https"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname, plus ":" + port when there is a port
  std::string hostname() const;  // serialized host, "" when the host is null
  std::string port() const;      // "" when there is no port
  std::optional<std::uint16_t> port_number() const;
  std::string pathname() const;                 // the URL path serializer
  std::string search() const;                   // "" or "?" + query
  std::string hash() const;                     // "" or "#" + fragment
  std::optional<std::string> query() const;     // nullopt when the query is null
  std::optional<std::string> fragment() const;  // nullopt when the fragment is null
  bool has_host() const;                        // host is non-null

  bool is_special() const;       // the scheme is a special scheme
  bool has_opaque_path() const;  // the path is an opaque path (e.g. "mailto:x")
  // The path segments; empty when the path is opaque.
  const std::vector<std::string>& path_segments() const { return path_segments_; }

  // The pathname and search setters of the URL Standard's API.
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class detail::BasicUrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // the serialized host; "" is the empty host
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;  // set when the path is opaque
  std::vector<std::string> path_segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The URL parser: the basic URL parser without a URL or state override.
Expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing of bytes into name-value pairs (UTF-8).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view bytes);
// application/x-www-form-urlencoded serialising of name-value pairs (UTF-8).
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace velmo::url
