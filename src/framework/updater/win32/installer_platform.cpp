#include "framework/updater/installer_platform.h"

#include <windows.h>

#include <string>

namespace velmo::framework::updater {

std::string_view platform_os() { return "windows"; }

// The per-user NSIS installer.
std::string_view installer_kind() { return "nsis"; }

std::string_view installer_file_suffix() { return ".exe"; }

// The NSIS installer's arguments for each install mode: "/PASSIVE" asks nothing and shows
// its progress, "/S" shows nothing either, and "basicUi" lets it ask as it does when started
// by hand. In every mode "/RESTARTAFTER=" and this process's id have the installer wait for
// this process to end and then open the version it installed, so the update needs no
// further start.
std::optional<std::vector<std::string>> install_arguments(std::string_view mode) {
  std::vector<std::string> arguments;
  if (mode == "passive") {
    arguments.emplace_back("/PASSIVE");
  } else if (mode == "quiet") {
    arguments.emplace_back("/S");
  } else if (mode != "basicUi") {
    return std::nullopt;
  }
  arguments.push_back("/RESTARTAFTER=" + std::to_string(GetCurrentProcessId()));
  return arguments;
}

}  // namespace velmo::framework::updater
