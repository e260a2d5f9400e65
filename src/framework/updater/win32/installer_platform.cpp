#include "framework/updater/installer_platform.h"

namespace velmo::framework::updater {

std::string_view platform_os() { return "windows"; }

// The per-user NSIS installer.
std::string_view installer_kind() { return "nsis"; }

std::string_view installer_file_suffix() { return ".exe"; }

// The NSIS installer's arguments for each install mode: "/PASSIVE" asks nothing and shows
// its progress, "/S" shows nothing either, and "basicUi" lets it ask as it does when started
// by hand.
std::optional<std::vector<std::string>> install_arguments(std::string_view mode) {
  if (mode == "passive") return std::vector<std::string>{"/PASSIVE"};
  if (mode == "quiet") return std::vector<std::string>{"/S"};
  if (mode == "basicUi") return std::vector<std::string>{};
  return std::nullopt;
}

}  // namespace velmo::framework::updater
