// The origin's serialisation, its equality and the parse of an Origin header's value.
#include "support/url/origin.h"

#include "support/url/url.h"

namespace velmo::url {

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string output = scheme_ + "://" + host_;
  if (port_) output += ":" + std::to_string(*port_);
  return output;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.is_opaque() || b.is_opaque()) return false;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

Origin Origin::from_header(std::string_view value) {
  if (value == "null") return Origin();
  const auto url = parse(value);
  if (!url) return Origin();
  Origin origin = url->origin();
  // The URL parser forgives much (white space, case, a path, a default port); a header
  // names an origin only in exactly its serialised form.
  if (origin.is_opaque() || origin.serialize() != value) return Origin();
  return origin;
}

}  // namespace velmo::url
