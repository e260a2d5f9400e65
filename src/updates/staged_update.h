// The staged update: a verified package and its release manifest kept in one file until
// the next start, and its install at that start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "support/expected.h"
#include "support/temporary_file.h"
#include "updates/updates_app.h"

namespace velmo::updates {

// The largest staged file: a manifest and a package each at the updater's limit, and the LF.
inline constexpr std::uint64_t kMostStagedUpdateBytes =
    framework::updater::kMostManifestBytes + 1 + framework::updater::kMostPackageBytes;

// "updates/pending" in the application's local data directory.
[[nodiscard]] Expected<std::filesystem::path, std::string> staged_update_path(const UpdatesApp& app);

// Writes the manifest as compact JSON, a LF and the package to a new temporary file beside
// `path`, then renames it over `path`: the staged file appears whole or not at all, and an
// earlier one stays as it was on any failure.
[[nodiscard]] Expected<void, std::string> stage_update(const std::filesystem::path& path,
                                                       const nlohmann::json& manifest,
                                                       std::span<const std::uint8_t> package);

// A staged update being written: the manifest and its LF go into a new temporary file
// beside the staged path at once, the package as it arrives, and `commit` flushes the file
// to the disk and renames it over the staged path. Going away uncommitted deletes the
// temporary file; an earlier staged file stays as it was on every failure.
class StagedUpdateWriter {
 public:
  [[nodiscard]] static Expected<StagedUpdateWriter, std::string> begin(const std::filesystem::path& path,
                                                                       const nlohmann::json& manifest);

  [[nodiscard]] Expected<void, std::string> write_package(std::span<const std::uint8_t> piece);
  // Makes the staged file appear whole; the writer is spent afterwards.
  [[nodiscard]] Expected<void, std::string> commit();

 private:
  StagedUpdateWriter(std::filesystem::path path, files::TemporaryFile file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  files::TemporaryFile file_;
};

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
