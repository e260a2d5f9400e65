// What every webview window decides the same way, whatever draws it: the navigation rule,
// the address kept until the webview can load, the load-failure page and its retries, the
// page-load notifications of the top frame and the origin of the page it shows. A backend
// window owns one and moves its webview's events through it. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/load_failure.h"
#include "framework/webview_rules.h"
#include "framework/webview_window.h"
#include "support/url/origin.h"

namespace velmo::framework {

class WindowCore {
 public:
  // Takes the options' label, address, navigation rule and load-failure page.
  WindowCore(WebviewWindowOptions& options, std::uint64_t webview_id);

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] std::uint64_t webview_id() const { return webview_id_; }

  // The navigation rule: whether it allows `address` (an empty rule allows everything),
  // and whether there is one at all.
  [[nodiscard]] bool allows(std::string_view address);
  [[nodiscard]] bool has_navigation_rule() const { return static_cast<bool>(navigation_rule_); }
  // Whether a navigation that starts in `frame` goes ahead (see navigation_may_start).
  [[nodiscard]] bool may_start(NavigationFrame frame, std::string_view address);

  // Until the webview can load, the address asked for waits here.
  [[nodiscard]] bool loading() const { return loading_; }
  // The webview can load from now on: the address to load first (empty for none).
  [[nodiscard]] std::string start_loading();
  // The address asked for while the webview cannot load yet.
  [[nodiscard]] const std::string& pending_address() const { return pending_address_; }
  // A navigation asked for by the program: true when the webview loads `address` now,
  // false when it waits for start_loading.
  [[nodiscard]] bool navigate(std::string_view address);

  // A top-level load of `address` failed with `failure`: the load-failure page to show in
  // its place, or nullopt to keep the webview's own. While a page shows, the window tries
  // the address again (retry_address) every retry interval.
  [[nodiscard]] std::optional<std::string> failure_page(std::string_view address, LoadFailure failure);
  // The page could not be shown after all: the state before failure_page returns.
  void failure_page_not_shown();
  // The load-failure page's own document is starting (or committing): true exactly once
  // for each page asked for.
  [[nodiscard]] bool take_failure_page_load();
  // A page has taken the load-failure page's place: true when one was shown, so the window
  // stops retrying.
  [[nodiscard]] bool end_failure();
  // The address whose load failed, while the load-failure page shows or a load of it again
  // is under way; empty otherwise.
  [[nodiscard]] const std::string& failed_address() const { return failed_address_; }
  // The address to load again when the load-failure page shows; nullopt otherwise.
  [[nodiscard]] std::optional<std::string> retry_address();

  // The top frame committed `address`: its origin becomes the page's. Returns the address
  // to go back to when the rule denies the committed document (only local documents, which
  // need no request, get this far), else nullopt.
  [[nodiscard]] std::optional<std::string> committed(std::string_view address);
  // The origin of the page in the top frame, as of its last commit; opaque before.
  [[nodiscard]] const url::Origin& top_origin() const { return top_origin_; }

  // The page-load notifications from the top frame's navigations (see PageLoadTracker).
  [[nodiscard]] PageLoadTracker& page_loads() { return page_loads_; }

 private:
  std::string label_;
  std::uint64_t webview_id_;
  NavigationRule navigation_rule_;
  LoadFailurePage load_failure_page_;
  std::string pending_address_;
  bool loading_ = false;
  std::string failed_address_;
  std::string failed_before_;  // failed_address_ before the page now asked for
  // The load-failure page has been asked for and its document has not started yet.
  bool failure_page_loading_ = false;
  std::string last_allowed_address_;
  url::Origin top_origin_;
  PageLoadTracker page_loads_;
};

// The origin of `address`; opaque for an address that does not parse.
[[nodiscard]] url::Origin origin_of(std::string_view address);

}  // namespace velmo::framework
