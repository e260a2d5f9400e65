#include "updates/download_address.h"

namespace velmo::updates {

std::optional<std::string> download_host_of(std::string_view endpoint) {
  auto parsed = url::parse(endpoint);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return std::nullopt;
  return parsed->host();
}

bool download_address_allowed(const url::Url& address, std::string_view download_host) {
  // The parser has lower-cased the host and dropped a port equal to the scheme's default,
  // so comparing host and port as one text admits "https://host:443/..." and refuses
  // sub-domains, a trailing dot, IP addresses and any other port.
  const std::string path = address.pathname();
  return address.scheme() == "https" && address.has_host() && address.host() == download_host &&
         address.username().empty() && address.password().empty() && path.size() >= kDownloadPathPrefix.size() &&
         path.starts_with(kDownloadPathPrefix);
}

}  // namespace velmo::updates
