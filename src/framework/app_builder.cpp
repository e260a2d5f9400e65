// The application's assembly and life, the same on every platform: the state objects are
// registered and the plug-ins initialised in order when it is built; the backend's event
// loop runs the setup step once it is ready.
#include <cstdio>
#include <cstdlib>

#include "framework/app.h"

namespace velmo::framework {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A URL scheme: an ASCII letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view name) {
  // The empty check comes first because front() on an empty view is undefined. "1app" fails here
  // on its digit, while "app+1" reaches the loop and passes.
  if (name.empty() || !is_ascii_alpha(name.front())) return false;
  for (const char c : name) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A JavaScript identifier of ASCII letters, digits, "_" and "$", not starting with a digit;
// it is written into the page's script as a property name.
bool is_global_name(std::string_view name) {
  if (name.empty() || is_ascii_digit(name.front())) return false;
  for (const char c : name) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '_' && c != '$') return false;
  }
  return true;
}

Expected<void, std::string> check_page_names(const AppConfig& config) {
  if (!is_global_name(config.javascript_global)) {
    return Unexpected("the JavaScript API's name \"" + config.javascript_global + "\" is not an identifier");
  }
  if (!is_scheme(config.command_scheme)) {
    return Unexpected("the command scheme \"" + config.command_scheme + "\" is not a URL scheme");
  }
  return {};
}

}  // namespace

// build calls initialise through each pointer unchecked, so plugin must not be null; the order of
// these calls is the order of initialisation.
AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::commands(CommandTable table) {
  commands_ = std::move(table);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  page_load_ = std::move(hook);
  return *this;
}

void AppBuilder::note_state_type(std::type_index type) {
  // insert's second is false when the type is already in the set, so a duplicate ends the process
  // here.
  if (!state_types_.insert(type).second) std::abort();
}

Expected<App, std::string> AppBuilder::build(AppConfig config, const AppPlatform& platform) && {
  if (!platform.ui_thread || platform.create_app_backend == nullptr || platform.load_default_window_icon == nullptr ||
      platform.show_fatal_error == nullptr) {
    return Unexpected(std::string("the application has no platform backend"));
  }
  if (auto named = check_page_names(config); !named) return Unexpected(std::move(named).error());
  config.commands = commands_.names();
  ArgumentLimits argument_limits = commands_.argument_limits();
  CommandHandler command_handler = [table = std::move(commands_)](CommandCall& call) { return table.run(call); };
  auto icon = platform.load_default_window_icon(config.identifier);
  auto shared = std::make_shared<AppShared>(std::move(config), std::move(icon), platform.ui_thread);
  for (auto& add : states_) add(shared->state);
  states_.clear();
  auto backend = platform.create_app_backend(
      shared, {std::move(command_handler), std::move(argument_limits), std::move(page_load_)});
  shared->backend = backend;
  const AppHandle handle(shared);
  std::vector<std::unique_ptr<Plugin>> initialised;
  for (auto& plugin : plugins_) {
    auto result = plugin->initialise(handle);
    if (!result) return Unexpected(std::move(result.error()));
    initialised.push_back(std::move(plugin));
  }
  return App(std::move(shared), std::move(initialised), std::move(backend), std::move(setup_),
             platform.show_fatal_error);
}

App::App(std::shared_ptr<AppShared> shared, std::vector<std::unique_ptr<Plugin>> plugins,
         std::shared_ptr<AppBackend> backend, SetupHook setup,
         void (*show_fatal_error)(std::string_view caption, std::string_view text))
    : shared_(std::move(shared)),
      plugins_(std::move(plugins)),
      backend_(std::move(backend)),
      setup_(std::move(setup)),
      show_fatal_error_(show_fatal_error) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&& other) noexcept {
  if (shared_ && shared_ != other.shared_) shared_->runtime.stop();
  shared_ = std::move(other.shared_);
  plugins_ = std::move(other.plugins_);
  backend_ = std::move(other.backend_);
  setup_ = std::move(other.setup_);
  show_fatal_error_ = other.show_fatal_error_;
  return *this;
}
App::~App() {
  // The runtime's threads are joined here, on the thread that ends the application, while
  // the application still holds its part: a task's handle cannot be the last one then, so
  // the runtime never goes on one of its own threads.
  if (shared_) shared_->runtime.stop();
}

AppHandle App::handle() const { return AppHandle(shared_); }

int App::run() {
  std::weak_ptr<AppBackend> backend = backend_;
  return backend_->run([setup = std::move(setup_), handle = handle(), backend, show = show_fatal_error_]() mutable {
    if (!setup) return;
    auto result = setup(handle);
    if (!result) {
      const std::string text = "Failed to setup app: " + result.error();
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
      show(handle.config().product_name, text);
      if (const auto alive = backend.lock()) alive->exit(1);
    }
  });
}

}  // namespace velmo::framework
