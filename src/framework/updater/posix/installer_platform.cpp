#include "framework/updater/installer_platform.h"

#include <unistd.h>

namespace velmo::framework::updater {

std::string_view platform_os() { return "linux"; }

std::string_view installer_kind() { return "run"; }

std::string_view installer_file_suffix() { return ".run"; }

// The per-user installer's arguments for each install mode: "--passive" installs without
// asking anything (it has no quieter mode, so "quiet" passes it too); "basicUi" lets the
// installer ask as it does when started by hand. In every mode "--restart-after" and this
// process's id have the installer wait for this process to end and then open the version it
// installed, so the update needs no further start.
std::optional<std::vector<std::string>> install_arguments(std::string_view mode) {
  std::vector<std::string> arguments;
  if (mode == "passive" || mode == "quiet") {
    arguments.emplace_back("--passive");
  } else if (mode != "basicUi") {
    return std::nullopt;
  }
  arguments.emplace_back("--restart-after");
  arguments.push_back(std::to_string(getpid()));
  return arguments;
}

}  // namespace velmo::framework::updater
