#include "lib/built_in_config.h"

#include "config/built_in_config.h"
#include "velmo/build_settings.h"

namespace velmo::lib {

void add_product_identity(framework::AppConfig& config) {
  config.javascript_global = std::string(kJavascriptGlobal);
  config.command_scheme = std::string(kCommandScheme);
  config.command_log_domain = "velmo-command-scheme";
  config.updater.user_agent_product = "Velmo";
  config.updater.installer_file_prefix = "velmo-installer-";
  config.trusted_certificate = {std::string(build_settings::device_app_origin),
                                std::string(build_settings::dev_trusted_cert_pem)};
  config.share_sheet = {"Meeting notes", "The notes could not be saved"};
}

Expected<framework::AppConfig, std::string> load_built_in_config() {
  auto config = framework::parse_app_config(config::built_in_config_json());
  if (config) add_product_identity(*config);
  return config;
}

}  // namespace velmo::lib
