#include "lib/updates_wiring.h"

#include "framework/message_box.h"
#include "framework/notification.h"
#include "framework/paths.h"
#include "support/url/url.h"
#include "updates/check_for_updates.h"
#include "updates/staged_update.h"

namespace velmo::lib {

namespace {

class SystemMessageBox final : public updates::MessageBoxPort {
 public:
  framework::MessageBoxAnswer show(std::string_view caption, std::string_view text,
                                   framework::MessageBoxButtons buttons) override {
    return framework::show_message_box(caption, text, buttons);
  }
};

class TrayMenuEntry final : public updates::MenuEntryPort {
 public:
  explicit TrayMenuEntry(framework::MenuItem item) : item_(std::move(item)) {}
  void set_text(std::string text) override { item_.set_text(std::move(text)); }
  void set_enabled(bool enabled) override { item_.set_enabled(enabled); }

 private:
  framework::MenuItem item_;
};

// The host name of the origin the extra certificate is trusted for; none when it has none.
std::string trusted_host(const std::string& origin) {
  const auto parsed = url::parse(origin);
  return parsed ? parsed->hostname() : std::string();
}

}  // namespace

updates::UpdatesApp updates_app(const framework::AppHandle& app) {
  const auto& config = app.config();
  updates::UpdatesApp updates;
  updates.updater = {config.updater.endpoints,
                     config.updater.pubkey,
                     config.updater.require_signed_version,
                     config.updater.install_mode,
                     config.version,
                     {},
                     config.updater.user_agent_product,
                     config.updater.installer_file_prefix,
                     config.trusted_certificate.pem,
                     trusted_host(config.trusted_certificate.origin)};
  // The handle in the resolver keeps the application's runtime alive for the task.
  updates.local_data_dir = [app] { return framework::local_data_dir(app.config().identifier); };
  updates.message_box = std::make_shared<SystemMessageBox>();
  updates.announce_install = [name = config.product_name, identifier = config.identifier](std::string_view caption,
                                                                                          std::string_view text) {
    (void)framework::show_notification(name, identifier, caption, text);
  };
  updates.runtime = &app.runtime();
  // Nothing of the framework needs undoing before the installer starts: the bus name and
  // every file are released when the process ends.
  return updates;
}

std::unique_ptr<updates::UpdateMenu> make_update_menu(const framework::MenuItem& item) {
  return std::make_unique<updates::UpdateMenu>(std::make_shared<TrayMenuEntry>(item));
}

void check_for_updates(const framework::AppHandle& app) {
  updates::check_for_updates(updates_app(app), app.state<updates::UpdateMenu>());
}

void install_staged_update(const framework::AppHandle& app) { updates::install_staged_update(updates_app(app)); }

}  // namespace velmo::lib
