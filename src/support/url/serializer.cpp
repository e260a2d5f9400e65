// The URL serializer and the origin of a URL.
#include "support/url/serializer.h"

#include "support/url/url.h"

namespace velmo::url {

std::string serialize_url(const Url& url, ExcludeFragment exclude_fragment) {
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  std::string output = url.protocol();
  // 2. If url's host is non-null:
  if (url.has_host()) {
    output += "//";
    // 2.2. If url includes credentials, append username, then ":" + password if non-empty, then "@".
    const std::string username = url.username();
    const std::string password = url.password();
    if (!username.empty() || !password.empty()) {
      output += username;
      if (!password.empty()) output += ":" + password;
      output += '@';
    }
    // 2.3-2.4. The serialized host, then ":" + port when there is one.
    output += url.host();
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
  //    than 1, and url's path[0] is the empty string, append "/." so the path is not read as a host.
  if (!url.has_host() && !url.has_opaque_path() && url.path_segments().size() > 1 &&
      url.path_segments().front().empty()) {
    output += "/.";
  }
  // 4. Append the result of URL path serializing url.
  output += url.pathname();
  // 5. If url's query is non-null, append "?" and the query.
  if (const auto query = url.query()) output += "?" + *query;
  // 6. If exclude fragment is false and url's fragment is non-null, append "#" and the fragment.
  if (exclude_fragment == ExcludeFragment::no) {
    if (const auto fragment = url.fragment()) output += "#" + *fragment;
  }
  return output;
}

}  // namespace velmo::url
