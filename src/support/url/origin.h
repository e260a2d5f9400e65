// Origins as the URL Standard defines them: a tuple of scheme, host and port, or an opaque
// origin; their ASCII serialisation, and the origin an Origin header's value names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmo::url {

class Url;

// A copyable value. A default-constructed origin is opaque.
class Origin {
 public:
  Origin() = default;

  // The origin an Origin header's value names: "null" is an opaque origin, and so is every
  // value that is not exactly the ASCII serialisation of a tuple origin (a path, a trailing
  // slash, a default port written out, upper case, credentials, white space, non-ASCII).
  [[nodiscard]] static Origin from_header(std::string_view value);

  [[nodiscard]] bool is_opaque() const { return scheme_.empty(); }
  // Empty for an opaque origin.
  [[nodiscard]] const std::string& scheme() const { return scheme_; }
  // The serialised host the host parser gave ("example.com", "xn--bcher-kva.example",
  // "192.0.2.1", "[::1]"); empty for an opaque origin.
  [[nodiscard]] const std::string& host() const { return host_; }
  // Null for the scheme's default port and for an opaque origin.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }

  // The ASCII serialisation: "https://example.com:8443", "null" for an opaque origin.
  [[nodiscard]] std::string serialize() const;

  // Same origin. Tuple origins are equal when scheme, host and port are. An opaque origin
  // equals no origin, not another opaque one and not a copy of itself: it carries no
  // identity, so two frames with opaque origins cannot be told apart here, and taking them
  // for one would let either act as the other.
  friend bool operator==(const Origin& a, const Origin& b);

 private:
  friend class Url;

  // A tuple origin of a special scheme; `host` as the host parser serialised it.
  Origin(std::string scheme, std::string host, std::optional<std::uint16_t> port)
      : scheme_(std::move(scheme)), host_(std::move(host)), port_(port) {}

  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

}  // namespace velmo::url
