#include "lib/setup.h"

#include "framework/process_arguments.h"
#include "hearing/hearing.h"
#include "lib/device_app.h"
#include "lib/main_window.h"
#include "lib/product_title.h"
#include "lib/tray_menu.h"
#include "lib/updates_wiring.h"

namespace velmo::lib {

url::Url start_address(const std::vector<std::string>& arguments) {
  // The link rule looks at raw bytes and accepts ASCII only, so an argument that is not
  // valid Unicode text never names a target.
  if (arguments.size() > 1) {
    if (auto target = device_app_link_target(arguments[1])) return std::move(*target);
  }
  return device_app_address();
}

Expected<void, std::string> setup_app(const framework::AppHandle& app) {
  // Installs a waiting update (which may end the process to let its installer run), or
  // reports why it could not and goes on.
  install_staged_update(app);
  const url::Url start = start_address(framework::process_arguments());
  std::string title = product_title(app.config());
  auto window = create_main_window(app, start.href(), title);
  if (!window) return Unexpected(std::move(window.error().description));
  auto tray = build_tray(
      app.ui_thread(), title, app.default_window_icon(),
      [app](const framework::MenuItem& update_item) { app.manage(make_update_menu(update_item)); },
      TrayActions{.show_main_window = [app] { show_main_window(app); },
                  .check_for_updates = [app] { check_for_updates(app); },
                  .stop_hearing = [app] { app.state<hearing::Hearing>().stop(); },
                  .exit = [app](int status) { app.exit(status); }});
  if (!tray) return Unexpected(std::move(tray.error().description));
  // The icon lives as long as the application.
  app.manage(std::move(tray).value());
  return {};
}

}  // namespace velmo::lib
