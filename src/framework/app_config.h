// The application's configuration: identity, the access rules, the JavaScript API and its
// command scheme, the updater section and the certificate a development build trusts. The
// framework knows nothing of the product beyond what the application puts here; the
// document part is read by parse_app_config, the rest is filled in by the application.
#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace velmo::framework {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // release-manifest addresses, https only
  std::string pubkey;                  // Base64 of a minisign public-key text; blank turns updates off
  bool require_signed_version = true;
  std::string install_mode;           // "passive"
  std::string user_agent_product;     // the User-Agent is this, "/" and the version; none when empty
  std::string installer_file_prefix;  // written installers are named this, 8 random characters, a suffix
};

// A certificate trusted beside the system's for one origin's host only (a development
// build's server); nothing is added when the PEM text is empty.
struct TrustedCertificate {
  std::string origin;  // "https://host" or "https://host:port"
  std::string pem;
};

// One capability: the commands its permissions allow, in which windows, from which pages.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels
  bool local = false;                    // pages the application serves itself
  std::vector<std::string> remote_urls;  // patterns such as "https://app.example/*"
  std::vector<std::string> commands;     // resolved from the capability's permissions
};

// The texts of a share sheet that the framework draws itself (on Linux; the system's sheet
// on Windows has its own).
struct ShareSheetTexts {
  std::string untitled_file_name;  // the suggested file name's stem when the title leaves none
  std::string save_failed;         // the heading of the message shown when saving the text fails
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string build_label;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  bool with_global_api = false;
  std::string javascript_global;         // the name of the JavaScript API's object on `window`
  std::string command_scheme;            // the URI scheme that carries command calls and channel reads
  std::string command_log_domain;        // the log domain of the debug lines on command-scheme requests
  std::vector<Capability> capabilities;  // only the enabled ones
  // The application's own command names: AppBuilder::build sets them from the command table.
  std::vector<std::string> commands;
  UpdaterConfig updater;
  TrustedCertificate trusted_certificate;
  ShareSheetTexts share_sheet;
};

// Parses a configuration document; the error says what is wrong with it. The fields that
// the document does not carry are left empty.
Expected<AppConfig, std::string> parse_app_config(std::string_view json_text);

}  // namespace velmo::framework
