// The URL record's getters: the URL Standard's API view of each component.
#include "support/url/url.h"

#include "support/url/parser.h"
#include "support/url/serializer.h"

namespace velmo::url {

std::string Url::href() const { return serialize_url(*this, ExcludeFragment::no); }

std::string_view Url::scheme() const { return scheme_; }

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::username() const { return username_; }

std::string Url::password() const { return password_; }

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::host() const {
  // 1-3. Null host is "", no port is the serialized host alone.
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::string Url::pathname() const {
  // The URL path serializer: an opaque path as it is, else "/" before each segment.
  if (opaque_path_) return *opaque_path_;
  std::string output;
  for (const std::string& segment : path_segments_) {
    output += '/';
    output += segment;
  }
  return output;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

std::optional<std::string> Url::query() const { return query_; }

std::optional<std::string> Url::fragment() const { return fragment_; }

bool Url::has_host() const { return host_.has_value(); }

bool Url::has_opaque_path() const { return opaque_path_.has_value(); }

bool Url::is_special() const { return is_special_scheme(scheme_); }

Origin Url::origin() const {
  // "blob": the origin of the URL its path holds, when that is an http(s) URL.
  if (scheme_ == "blob") {
    const auto path_url = parse(pathname());
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) return path_url->origin();
    return Origin();
  }
  // "ftp", "http", "https", "ws", "wss": the tuple origin (scheme, host, port).
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    return Origin(scheme_, host_.value_or(std::string()), port_);
  }
  // "file" and every other scheme: an opaque origin.
  return Origin();
}

void Url::set_pathname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path()) return;
  // 2. Empty this's URL's path.
  path_segments_.clear();
  // 3. Basic URL parse the given value with this's URL as url and path start state as state override.
  (void)detail::BasicUrlParser::parse_with_override(value, *this, State::path_start);
}

void Url::set_search(std::string_view value) {
  // 2. If the given value is the empty string, set url's query to null and return.
  if (value.empty()) {
    query_.reset();
    return;
  }
  // 3. Let input be the given value with a single leading U+003F (?) removed, if any.
  if (value.front() == '?') value.remove_prefix(1);
  // 4. Set url's query to the empty string.
  query_ = std::string();
  // 5. Basic URL parse input with url as url and query state as state override.
  (void)detail::BasicUrlParser::parse_with_override(value, *this, State::query);
}

}  // namespace velmo::url
