#include "framework/updater/installer_platform.h"

namespace velmo::framework::updater {

std::string_view platform_os() { return "linux"; }

std::string_view installer_kind() { return "run"; }

std::string_view installer_file_suffix() { return ".run"; }

// The per-user installer's arguments for each install mode: "--passive" installs without
// asking anything (it has no quieter mode, so "quiet" passes it too); "basicUi" lets the
// installer ask as it does when started by hand.
std::optional<std::vector<std::string>> install_arguments(std::string_view mode) {
  if (mode == "passive") return std::vector<std::string>{"--passive"};
  if (mode == "quiet") return std::vector<std::string>{"--passive"};
  if (mode == "basicUi") return std::vector<std::string>{};
  return std::nullopt;
}

}  // namespace velmo::framework::updater
