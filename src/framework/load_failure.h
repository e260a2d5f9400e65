// What a window does when the top-level load of a page fails: which failures show the
// application's own page in place of the webview's error page, and when the window tries
// the address again. Portable: each backend maps its webview's error to a LoadFailure.
#pragma once

#include <chrono>

namespace velmo::framework {

enum class LoadFailure {
  cancelled,    // another navigation or a stop ended the load
  interrupted,  // the window's own rules stopped it (a denied address, a download)
  failed,       // the page could not be fetched: no network, no server, a broken connection
};

// Whether the failure shows the page of the application's own (for an address it has one
// for): a cancelled or interrupted load leaves the page shown as it is.
[[nodiscard]] constexpr bool shows_load_failure_page(LoadFailure failure) { return failure == LoadFailure::failed; }

// While the page shows, the address is loaded again every this long, besides each time the
// system reports the network back, the user presses the reload keys or starts the program
// again without a link.
inline constexpr std::chrono::seconds kLoadRetryInterval{30};

}  // namespace velmo::framework
