// Private to the updater: what the installers of the platforms differ in. One half per
// platform (posix/installer_platform.cpp, win32/installer_platform.cpp), chosen by the build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::framework::updater {

// The operating system's part of the platform key ("linux", "windows").
[[nodiscard]] std::string_view platform_os();

// The end of a written installer's file name (".run", ".exe").
[[nodiscard]] std::string_view installer_file_suffix();

// The installer's arguments for an install mode ("passive", "quiet", "basicUi"); nullopt for
// a mode the installer does not know.
[[nodiscard]] std::optional<std::vector<std::string>> install_arguments(std::string_view mode);

}  // namespace velmo::framework::updater
