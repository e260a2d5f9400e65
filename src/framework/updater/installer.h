// Private to the updater: writing the installer out and starting it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace velmo::framework::updater {

// Writes `package` to a new executable file in `directory` and starts it with
// `arguments` in a session of its own, not waited for.
[[nodiscard]] Expected<void, std::string> start_installer(const std::filesystem::path& directory,
                                                          std::span<const std::uint8_t> package,
                                                          const std::vector<std::string>& arguments);

// Whether `file_name` is one that start_installer gives the installers it writes.
[[nodiscard]] bool is_written_installer_name(std::string_view file_name);

}  // namespace velmo::framework::updater
