#include "lib/second_start.h"

#include "lib/device_app.h"
#include "lib/main_window.h"

namespace velmo::lib {

void on_second_start(const framework::AppHandle& app, std::vector<std::string> arguments, std::string) {
  const auto target = arguments.size() > 1 ? device_app_link_target(arguments[1]) : std::nullopt;
  if (target) {
    open_device_app_link(app, *target);
  } else if (const auto window = app.get_webview_window(kMainWindowLabel)) {
    // A start without a link (or with one that names no page) loads a page that failed to
    // load again: the user most likely started the program again for that.
    (void)window->retry_failed_load();
  }
  show_main_window(app);
}

void open_device_app_link(const framework::AppHandle& app, const url::Url& target) {
  const auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) {
    show_main_window(app);
    return;
  }
  bool already_shown = false;
  if (const auto current = window->url()) {
    const auto parsed = url::parse(*current);
    already_shown = parsed && parsed->href() == target.href();
  }
  if (!already_shown) (void)window->navigate(target.href());
  show_main_window(app);
}

}  // namespace velmo::lib
