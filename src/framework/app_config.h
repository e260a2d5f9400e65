// The built-in configuration, read once at start-up from the document compiled into the
// program: identity, the access rules, the JavaScript API switch and the updater section.
#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace velmo::framework {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // release-manifest addresses, https only
  std::string pubkey;                  // Base64 of a minisign public-key text; blank turns updates off
  bool require_signed_version = true;
  std::string install_mode;  // "passive"
};

// One capability: the commands its permissions allow, in which windows, from which pages.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels
  bool local = false;                    // pages the application serves itself
  std::vector<std::string> remote_urls;  // patterns such as "https://app.example/*"
  std::vector<std::string> commands;     // resolved from the capability's permissions
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string build_label;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  bool with_global_api = false;
  std::vector<Capability> capabilities;  // only the enabled ones
  UpdaterConfig updater;
};

// Parses a configuration document; the error says what is wrong with it.
Expected<AppConfig, std::string> parse_app_config(std::string_view json_text);

// The configuration compiled into the program.
Expected<AppConfig, std::string> load_built_in_config();

}  // namespace velmo::framework
