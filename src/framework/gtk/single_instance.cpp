#include "framework/single_instance.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/webview_window_gtk.h"
#include "framework/process_arguments.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;
using gtk::SignalConnection;

// How long a second instance waits for the running one to take its command line.
constexpr guint kHandOverWaitSeconds = 30;

// Uniqueness through GApplication on the D-Bus session bus: the first instance owns the
// application identifier's bus name; a later one finds it taken, sends its command line
// (GApplication adds the working directory, and the environment, which holds the
// launcher's activation token) and waits for the first to take it.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}
  ~SingleInstancePlugin() override { command_line_.disconnect(); }

  Expected<void, std::string> initialise(const AppHandle& app) override {
    const std::string& identifier = app.config().identifier;
    if (!g_application_id_is_valid(identifier.c_str())) return {};
    // Without a session bus there is no other instance to find: run as the only one.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return {};
    auto application = GObjectPtr<GApplication>::adopt(g_application_new(
        identifier.c_str(),
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_SEND_ENVIRONMENT)));
    if (!g_application_register(application.get(), nullptr, nullptr)) {
      // Registering asks a running instance for its actions; one that holds the name but
      // does not answer makes it fail. That instance is the running one all the same.
      if (name_has_owner(bus.get(), identifier)) end_second_instance();
      return {};
    }
    if (g_application_get_is_remote(application.get())) hand_over_and_exit(application.get());

    command_line_ = SignalConnection::connect(application.get(), "command-line",
                                              UniqueFunction<int(GApplication*, GApplicationCommandLine*)>(
                                                  [this, app](GApplication*, GApplicationCommandLine* command_line) {
                                                    on_command_line(app, command_line);
                                                    return 0;
                                                  }));
    application_ = std::move(application);
    return {};
  }

 private:
  [[noreturn]] static void end_second_instance() {
    std::fflush(nullptr);
    std::_Exit(0);
  }

  static bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned != FALSE;
  }

  [[noreturn]] static void hand_over_and_exit(GApplication* application) {
    std::vector<std::string> arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The hand-over waits for the running instance's answer while it runs the default main
    // context; a running instance that does not answer in time is given up on, and this
    // one still ends with status 0. (The source owns no data, so it needs no destroy-notify.)
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kHandOverWaitSeconds, [](gpointer) -> gboolean { end_second_instance(); }, nullptr,
        nullptr);
    g_application_run(application, static_cast<int>(arguments.size()), argv.data());
    end_second_instance();
  }

  void on_command_line(const AppHandle& app, GApplicationCommandLine* command_line) {
    int count = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (!handler_) return;
    // The window the handler brings forward presents itself with the second start's token.
    gtk::with_activation_token(activation_token(command_line), [&] {
      handler_(app, std::move(arguments), cwd == nullptr ? std::string() : std::string(cwd));
    });
  }

  // The launcher's activation token for the second start: the xdg-activation token (Wayland)
  // or the startup-notification id (X11) that the desktop gave the process it launched,
  // from the platform data where GApplication put it there, else from its environment.
  static std::string activation_token(GApplicationCommandLine* command_line) {
    g_autoptr(GVariant) platform_data = g_application_command_line_get_platform_data(command_line);
    for (const char* key : {"activation-token", "desktop-startup-id"}) {
      const gchar* token = nullptr;
      if (platform_data != nullptr && g_variant_lookup(platform_data, key, "&s", &token) && token != nullptr &&
          *token != '\0') {
        return token;
      }
    }
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const gchar* token = g_application_command_line_getenv(command_line, name);
      if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) return token;
    }
    return {};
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
