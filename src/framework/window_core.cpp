#include "framework/window_core.h"

#include <utility>

#include "support/url/url.h"

namespace velmo::framework {

url::Origin origin_of(std::string_view address) {
  const auto parsed = url::parse(address);
  return parsed ? parsed->origin() : url::Origin();
}

WindowCore::WindowCore(WebviewWindowOptions& options, std::uint64_t webview_id)
    : label_(std::move(options.label)),
      webview_id_(webview_id),
      navigation_rule_(std::move(options.navigation_rule)),
      load_failure_page_(std::move(options.load_failure_page)),
      pending_address_(std::move(options.url)) {}

bool WindowCore::allows(std::string_view address) { return !navigation_rule_ || navigation_rule_(address); }

bool WindowCore::may_start(NavigationFrame frame, std::string_view address) {
  return navigation_may_start(navigation_rule_, frame, address);
}

std::string WindowCore::start_loading() {
  loading_ = true;
  return std::exchange(pending_address_, {});
}

bool WindowCore::navigate(std::string_view address) {
  if (!loading_) {
    pending_address_ = address;
    return false;
  }
  failure_page_loading_ = false;
  return true;
}

std::optional<std::string> WindowCore::failure_page(std::string_view address, LoadFailure failure) {
  if (!load_failure_page_ || !shows_load_failure_page(failure)) return std::nullopt;
  auto page = load_failure_page_(address);
  if (!page) return std::nullopt;
  failed_before_ = std::exchange(failed_address_, std::string(address));
  failure_page_loading_ = true;
  return page;
}

void WindowCore::failure_page_not_shown() {
  failed_address_ = std::move(failed_before_);
  failed_before_.clear();
  failure_page_loading_ = false;
}

bool WindowCore::take_failure_page_load() { return std::exchange(failure_page_loading_, false); }

bool WindowCore::end_failure() {
  if (failed_address_.empty()) return false;
  failed_address_.clear();
  return true;
}

std::optional<std::string> WindowCore::retry_address() {
  if (failed_address_.empty()) return std::nullopt;
  failure_page_loading_ = false;
  return failed_address_;
}

std::optional<std::string> WindowCore::committed(std::string_view address) {
  top_origin_ = origin_of(address);
  if (!navigation_rule_) return std::nullopt;
  if (navigation_rule_(address)) {
    last_allowed_address_ = address;
    return std::nullopt;
  }
  if (last_allowed_address_.empty()) return std::nullopt;
  return last_allowed_address_;
}

}  // namespace velmo::framework
