// The application: assembled by the builder from plug-ins, state objects and hooks, built
// from the configuration, then run on the thread that becomes the UI thread. Building
// initialises the plug-ins in registration order; running starts the event loop, calls
// the setup step once the loop is ready and returns the exit status when the loop ends
// (its last window closed, or an exit requested through the handle).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "framework/app_config.h"
#include "framework/app_handle.h"
#include "framework/command.h"
#include "framework/command_table.h"
#include "framework/image.h"
#include "framework/ui_thread.h"
#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

// A plug-in, initialised when the application is built, before the setup step. An error
// stops the build.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual Expected<void, std::string> initialise(const AppHandle& app) = 0;
};

// Called once on the UI thread when the event loop is ready. An error ends the program
// with the text "Failed to setup app: " and the error, on standard error and, where the
// platform shows such texts (platform::show_fatal_error), to the user.
using SetupHook = UniqueFunction<Expected<void, std::string>(const AppHandle& app)>;

enum class PageLoadEvent { started, finished };

// Called on the UI thread when a page of any webview starts loading and when it finishes.
using PageLoadHook = UniqueFunction<void(const AppHandle& app, const WebviewWindow& window, PageLoadEvent event)>;

class App;

// What the application hands its backend: the hooks the event loop calls.
struct AppHooks {
  CommandHandler command_handler;
  ArgumentLimits argument_limits;
  PageLoadHook page_load;
};

// The backend an application is built on (platform::linked_platform() gives the one the
// program links): its UI thread, its event loop and windows, its window icon, and how it
// shows a fatal text that has gone to standard error.
struct AppPlatform {
  UiThreadRef ui_thread;
  std::shared_ptr<AppBackend> (*create_app_backend)(std::shared_ptr<AppShared> shared, AppHooks hooks) = nullptr;
  std::optional<RgbaImage> (*load_default_window_icon)(std::string_view app_identifier) = nullptr;
  void (*show_fatal_error)(std::string_view caption, std::string_view text) = nullptr;
};

class AppBuilder {
 public:
  AppBuilder() = default;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  // Registers a state object now; a second object of the same type aborts.
  template <class T>
  AppBuilder& manage(std::unique_ptr<T> object) {
    note_state_type(std::type_index(typeid(T)));
    states_.push_back(
        [object = std::move(object)](StateRegistry& registry) mutable { registry.manage(std::move(object)); });
    return *this;
  }
  // The application's own commands. A page can call no other name than these and the
  // framework's own commands; the access check decides which of them it may call.
  AppBuilder& commands(CommandTable table);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_page_load(PageLoadHook hook);

  // Creates the application from `config` with the linked platform's backend and
  // initialises the plug-ins in order. Fails when the configuration's JavaScript API name
  // or command scheme cannot be used, or when a plug-in fails.
  [[nodiscard]] Expected<App, std::string> build(AppConfig config, const AppPlatform& platform) &&;

 private:
  void note_state_type(std::type_index type);

  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unordered_set<std::type_index> state_types_;
  std::vector<UniqueFunction<void(StateRegistry&)>> states_;
  CommandTable commands_;
  SetupHook setup_;
  PageLoadHook page_load_;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  [[nodiscard]] AppHandle handle() const;
  // Runs the event loop on the calling thread until it ends; returns the exit status.
  int run();

 private:
  friend class AppBuilder;
  App(std::shared_ptr<AppShared> shared, std::vector<std::unique_ptr<Plugin>> plugins,
      std::shared_ptr<AppBackend> backend, SetupHook setup,
      void (*show_fatal_error)(std::string_view caption, std::string_view text));

  // Destroyed in reverse: the backend (and its windows) before the plug-ins.
  std::shared_ptr<AppShared> shared_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<AppBackend> backend_;
  SetupHook setup_;
  void (*show_fatal_error_)(std::string_view caption, std::string_view text);
};

}  // namespace velmo::framework
