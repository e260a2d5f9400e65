#include "framework/single_instance.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "framework/gtk/gobject_ptr.h"
#include "framework/process_arguments.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;
using gtk::SignalConnection;

// Uniqueness through GApplication on the D-Bus session bus: the first instance owns the
// application identifier's bus name; a later one finds it taken, sends its command line
// (GApplication adds the working directory) and waits for the first to take it.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}
  ~SingleInstancePlugin() override { command_line_.disconnect(); }

  Expected<void, std::string> initialise(const AppHandle& app) override {
    const std::string& identifier = app.config().identifier;
    if (!g_application_id_is_valid(identifier.c_str())) return {};
    auto application =
        GObjectPtr<GApplication>::adopt(g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    // Without a session bus there is no other instance to find: run as the only one.
    if (!g_application_register(application.get(), nullptr, nullptr)) return {};
    if (g_application_get_is_remote(application.get())) hand_over_and_exit(application.get());

    command_line_ = SignalConnection::connect(
        application.get(), "command-line",
        UniqueFunction<int(GApplication*, GApplicationCommandLine*)>(
            [this, app](GApplication*, GApplicationCommandLine* command_line) {
              on_command_line(app, command_line);
              return 0;
            }));
    application_ = std::move(application);
    return {};
  }

 private:
  [[noreturn]] static void hand_over_and_exit(GApplication* application) {
    std::vector<std::string> arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    g_application_run(application, static_cast<int>(arguments.size()), argv.data());
    std::fflush(nullptr);
    std::exit(0);
  }

  void on_command_line(const AppHandle& app, GApplicationCommandLine* command_line) {
    int count = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (handler_) handler_(app, std::move(arguments), cwd == nullptr ? std::string() : std::string(cwd));
  }

  SecondStartHandler handler_;
  GObjectPtr<GApplication> application_;
  SignalConnection command_line_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_start));
}

}  // namespace velmo::framework
