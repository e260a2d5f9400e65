// Which download addresses an update may come from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.h"
#include "velmo/build_settings.h"

namespace velmo::updates {

// "/download/linux/" or "/download/windows/", as the build's platform.
inline constexpr std::string_view kDownloadPathPrefix = build_settings::download_path_prefix;

// The host (with its port, when it has one) of the release-manifest endpoint.
[[nodiscard]] std::optional<std::string> download_host_of(std::string_view endpoint);

// https, exactly `download_host` (host and port), no user name or password, and a path
// under the download prefix. Query and fragment are not examined.
[[nodiscard]] bool download_address_allowed(const url::Url& address, std::string_view download_host);

}  // namespace velmo::updates
