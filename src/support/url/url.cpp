// The URL record's getters: the URL Standard's API view of each component.
#include "support/url/url.h"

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

}  // namespace velmo::url
