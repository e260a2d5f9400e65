#include "lib/main_window.h"

#include "hearing/hearing.h"
#include "lib/device_app.h"
#include "lib/load_failure_page.h"

namespace velmo::lib {

framework::WebviewWindowOptions main_window_options(std::string start_address, std::string title) {
  framework::WebviewWindowOptions options;
  options.label = std::string(kMainWindowLabel);
  options.url = std::move(start_address);
  options.title = std::move(title);
  options.inner_size = {1180, 820};
  options.min_inner_size = {380, 600};
  options.initialization_script = std::string(kInitializationScript);
  options.navigation_rule = [](std::string_view target) { return navigation_allowed(target); };
  options.load_failure_page = [](std::string_view failed_address) { return load_failure_page(failed_address); };
  return options;
}

Expected<framework::WebviewWindow, framework::WindowError> create_main_window(const framework::AppHandle& app,
                                                                              std::string start_address,
                                                                              std::string title) {
  return app.create_webview_window(main_window_options(std::move(start_address), std::move(title)));
}

void show_main_window(const framework::AppHandle& app) {
  const auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

void on_page_load(const framework::AppHandle& app, const framework::WebviewWindow&, framework::PageLoadEvent) {
  // Every page load, started or finished, ends a running hearing: the new page must
  // start its own.
  app.state<hearing::Hearing>().stop();
}

}  // namespace velmo::lib
