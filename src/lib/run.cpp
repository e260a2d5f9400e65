#include "lib/run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "audio/system_capture.h"
#include "browser_sign_in/browser_sign_in.h"
#include "framework/app.h"
#include "framework/share_sheet.h"
#include "framework/single_instance.h"
#include "framework/platform.h"
#include "framework/updater/plugin.h"
#include "lib/built_in_config.h"
#include "lib/command_bridge.h"
#include "lib/main_window.h"
#include "lib/product_title.h"
#include "lib/second_start.h"
#include "lib/setup.h"
#include "hearing/hearing.h"
#include "share_notes/share_meeting_notes.h"

namespace velmo::lib {

namespace {

int could_not_start(const std::string& description) {
  const std::string text = "Velmo could not start: " + description;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  framework::platform::show_fatal_error("Velmo", text);
  return 1;
}

}  // namespace

int run() {
  // First: the thread that asks for the poster becomes the UI thread, before anything
  // else on it starts.
  const framework::UiThreadRef ui_thread = framework::platform::default_ui_thread();
  auto config = load_built_in_config();
  if (!config) return could_not_start(config.error());
  auto show_share_sheet = [texts = config->share_sheet](framework::Runtime& runtime, framework::NativeWindow window,
                                                        framework::ShareData data) {
    return framework::show_share_sheet(window, std::move(data), texts, runtime);
  };
  framework::AppBuilder builder;
  builder.plugin(framework::single_instance_plugin(on_second_start))
      .plugin(framework::updater::updater_plugin())
      .manage(std::make_unique<hearing::Hearing>(audio::make_system_capture({std::string(kProductName), "Call sound"})))
      .manage(std::make_unique<browser_sign_in::BrowserSignIn>())
      .manage(std::make_unique<share_notes::NotesSharing>(ui_thread, std::move(show_share_sheet)))
      .commands(product_commands())
      .setup(setup_app)
      .on_page_load(on_page_load);
  auto app = std::move(builder).build(std::move(*config), framework::platform::linked_platform());
  if (!app) return could_not_start(app.error());
  return app->run();
}

}  // namespace velmo::lib
