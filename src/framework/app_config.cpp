/*
 * Turns JSON configuration text into an AppConfig and flattens the permissions of each enabled
 * capability into one command list. parse_app_config parses the text and passes the document to
 * read, which builds the permission table first and then resolves the capabilities against it.
 * Broken cross-references come back as error values, while missing keys and wrong types travel as
 * JSON exceptions until parse_app_config converts them.
 */
#include "framework/app_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace velmo::framework {

namespace {

using nlohmann::json;

// A missing key gives an empty list, but an item that is not a string throws from get.
std::vector<std::string> strings_at(const json& object, const char* key) {
  std::vector<std::string> values;
  if (const auto it = object.find(key); it != object.end()) {
    for (const auto& item : *it) values.push_back(item.get<std::string>());
  }
  return values;
}

Expected<AppConfig, std::string> read(const json& document) {
  AppConfig config;
  config.product_name = document.at("productName").get<std::string>();
  config.version = document.at("version").get<std::string>();
  config.build_label = document.at("buildLabel").get<std::string>();
  config.identifier = document.at("identifier").get<std::string>();
  config.package_name = document.at("packageName").get<std::string>();
  config.package_description = document.at("packageDescription").get<std::string>();

  const json& app = document.at("app");
  config.with_global_api = app.at("withGlobalApi").get<bool>();

  std::map<std::string, std::vector<std::string>, std::less<>> permissions;
  for (const auto& permission : document.at("permissions")) {
    // When two permissions share an identifier, the later one replaces the earlier.
    permissions[permission.at("identifier").get<std::string>()] = strings_at(permission, "commands");
  }

  const std::vector<std::string> enabled = strings_at(app, "capabilities");
  for (const auto& entry : document.at("capabilities")) {
    Capability capability;
    capability.identifier = entry.at("identifier").get<std::string>();
    // Skipped before its permissions are looked up, so a disabled capability may name an unknown
    // permission without failing the parse.
    if (std::find(enabled.begin(), enabled.end(), capability.identifier) == enabled.end()) continue;
    capability.windows = strings_at(entry, "windows");
    capability.local = entry.value("local", false);
    if (const auto remote = entry.find("remote"); remote != entry.end()) {
      capability.remote_urls = strings_at(*remote, "urls");
    }
    for (const auto& permission : strings_at(entry, "permissions")) {
      const auto found = permissions.find(permission);
      if (found == permissions.end()) {
        return Unexpected("capability \"" + capability.identifier + "\" names the unknown permission \"" + permission +
                          "\"");
      }
      // Commands are appended without removing repeats: permissions giving {x, y} and {y} yield x,
      // y, y.
      capability.commands.insert(capability.commands.end(), found->second.begin(), found->second.end());
    }
    config.capabilities.push_back(std::move(capability));
  }
  // With "a" and "b" enabled but only "a" defined, 1 differs from 2 and the parse fails.
  if (config.capabilities.size() != enabled.size()) {
    return Unexpected(std::string("an enabled capability is not defined"));
  }

  const json& updater = document.at("updater");
  config.updater.endpoints = strings_at(updater, "endpoints");
  config.updater.pubkey = updater.at("pubkey").get<std::string>();
  config.updater.require_signed_version = updater.at("requireSignedVersion").get<bool>();
  config.updater.install_mode = updater.at("windows").at("installMode").get<std::string>();
  // javascript_global and command_scheme are still empty here; they must be filled in before
  // AppBuilder::build, whose name checks reject empty strings.
  return config;
}

}  // namespace

Expected<AppConfig, std::string> parse_app_config(std::string_view json_text) {
  // The JSON library reports malformed or mistyped documents by throwing; that stays here.
  try {
    return read(json::parse(json_text));
  } catch (const json::exception& error) {
    return Unexpected(std::string("the configuration is malformed: ") + error.what());
  }
}

}  // namespace velmo::framework
