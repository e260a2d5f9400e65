// The per-user directories that the framework resolves for the application.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace velmo::framework {

// The per-user local data directory joined with the application identifier. The
// directory need not exist yet.
[[nodiscard]] Expected<std::filesystem::path, std::string> local_data_dir(std::string_view app_identifier);

}  // namespace velmo::framework
