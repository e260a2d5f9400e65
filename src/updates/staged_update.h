// The staged update: a verified package and its release manifest kept in one file until
// the next start, and its install at that start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "support/expected.h"
#include "updates/updates_app.h"

namespace velmo::updates {

// "updates/pending" in the application's local data directory.
[[nodiscard]] Expected<std::filesystem::path, std::string> staged_update_path(const UpdatesApp& app);

// Writes the manifest as compact JSON, a LF and the package to a new temporary file beside
// `path`, then renames it over `path`: the staged file appears whole or not at all, and an
// earlier one stays as it was on any failure.
[[nodiscard]] Expected<void, std::string> stage_update(const std::filesystem::path& path,
                                                       const nlohmann::json& manifest,
                                                       std::span<const std::uint8_t> package);

// The two parts of a staged file, split at its first LF.
struct StagedUpdateContents {
  nlohmann::json manifest;
  std::span<const std::uint8_t> package;  // a view into the file's bytes
};

// Splits a staged file and reads its manifest as one JSON value (white space may follow).
[[nodiscard]] Expected<StagedUpdateContents, std::string> read_staged_update(std::span<const std::uint8_t> file);

// At start-up: consumes a staged file and installs it when its release is still newer
// (which ends the process). Reports its own failures and returns.
void install_staged_update(const UpdatesApp& app);

}  // namespace velmo::updates
