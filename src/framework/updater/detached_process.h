// Private to the updater: starting a program that outlives this process. One half per
// platform (posix/detached_process.cpp), chosen by the build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/expected.h"

namespace velmo::framework::updater {

// Starts `program` with `arguments` in a session of its own, so that it goes on after this
// process and its terminal end. The error is the system's description of the cause.
[[nodiscard]] Expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments);

}  // namespace velmo::framework::updater
