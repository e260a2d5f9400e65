/*
 * Handles a repeated start in the running instance: a valid deep link is opened in the existing
 * window, which is then brought forward.
 */
#include "lib/second_start.h"

#include "lib/device_app.h"
#include "lib/main_window.h"

namespace velmo::lib {

void on_second_start(const framework::AppHandle& app, std::vector<std::string> arguments, std::string) {
  if (arguments.size() > 1) {
    if (const auto target = device_app_link_target(arguments[1])) open_device_app_link(app, *target);
  }
  show_main_window(app);
}

void open_device_app_link(const framework::AppHandle& app, const url::Url& target) {
  const auto window = app.get_webview_window(main_window_label);
  if (!window) {
    show_main_window(app);
    return;
  }
  // Stays false when the current address is unavailable or does not parse, so the window then
  // navigates.
  bool already_shown = false;
  if (const auto current = window->url()) {
    const auto parsed = url::parse(*current);
    already_shown = parsed && parsed->href() == target.href();
  }
  // Navigating would load the page again, and a page load stops a running hearing.
  if (!already_shown) (void)window->navigate(target.href());
  show_main_window(app);
}

}  // namespace velmo::lib
