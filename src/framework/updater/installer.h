// Private to the updater: writing the installer out and starting it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace velmo::framework::updater {

// Writes `package` to a new executable file in `directory`, named `file_prefix` and a
// random part, and starts it with `arguments` in a session of its own, not waited for.
[[nodiscard]] Expected<void, std::string> start_installer(const std::filesystem::path& directory,
                                                          std::string_view file_prefix,
                                                          std::span<const std::uint8_t> package,
                                                          const std::vector<std::string>& arguments);

}  // namespace velmo::framework::updater
