/*
 * Writes the staged update file: the manifest as one line of JSON, then the package's raw bytes.
 * StagedUpdateWriter::begin must come first because it creates the temporary file and puts the
 * manifest line at its head; write_package then appends to the same file, and commit gives it its
 * final name. stage_update runs these steps in that order for a package already in memory. The
 * reader splits at the first LF, so the manifest text must hold none of its own, while the package
 * may hold many.
 */
#include "updates/staged_update.h"

#include <random>
#include <system_error>

namespace velmo::updates {

namespace {

// There are 62^6 (about 57 billion) possible names, so a clash is rare; the bound only keeps the
// loop from running forever.
constexpr int kTemporaryNameAttempts = 65536;

std::string temporary_name(std::mt19937_64& random) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are inclusive and sizeof counts the closing NUL: 62 characters give a size of 63,
  // so the highest index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
  return name;
}

// A new temporary file in the staging directory, under a random name not taken yet.
Expected<files::TemporaryFile, std::string> create_temporary_file(const std::filesystem::path& directory) {
  std::random_device seed;
  // Two 32-bit draws fill the 64-bit seed.
  std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    auto file = files::TemporaryFile::create(directory / temporary_name(random));
    if (file) return std::move(*file);
    // Only a taken name is worth another try; other errors, such as a missing permission, are
    // returned at once.
    if (file.error().kind != files::FileErrorKind::already_exists) {
      return Unexpected("failed to create a temporary file: " + file.error().text);
    }
  }
  return Unexpected(std::string("too many temporary files exist"));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Expected<std::filesystem::path, std::string> staged_update_path(const UpdatesApp& app) {
  if (!app.local_data_dir) return Unexpected(std::string("the local data directory is not known"));
  auto directory = app.local_data_dir();
  if (!directory) return Unexpected(std::move(directory).error());
  return *directory / "updates" / "pending";
}

Expected<StagedUpdateWriter, std::string> StagedUpdateWriter::begin(const std::filesystem::path& path,
                                                                    const nlohmann::json& manifest) {
  // Compact JSON with the members in ascending order (nlohmann keeps objects sorted) and
  // line breaks in strings escaped, so the text holds no LF.
  std::string manifest_text;
  // dump throws when a string is not valid UTF-8; that becomes an ordinary error before anything
  // touches the disk.
  try {
    manifest_text = manifest.dump();
  } catch (const nlohmann::json::exception& error) {
    return Unexpected("failed to write the release manifest: " + std::string(error.what()));
  }
  manifest_text += '\n';

  const auto directory = path.parent_path();
  // With the error_code overload a failure does not throw, and a directory that already exists is
  // no error.
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Unexpected("failed to create the staging directory: " + ec.message());

  // Made in the target's own directory so that the rename in commit stays within one file system.
  auto file = create_temporary_file(directory);
  if (!file) return Unexpected(std::move(file).error());
  StagedUpdateWriter writer(path, std::move(*file));
  if (auto written = writer.write_package(bytes_of(manifest_text)); !written) return Unexpected(written.error());
  return writer;
}

Expected<void, std::string> StagedUpdateWriter::write_package(std::span<const std::uint8_t> piece) {
  if (auto written = file_.write_all(piece); !written) {
    return Unexpected("failed to write the staged update: " + written.error().text);
  }
  return {};
}

Expected<void, std::string> StagedUpdateWriter::commit() {
  // Flushed before the rename; otherwise a power cut could leave the final name on a file whose
  // data never reached the disk.
  if (auto flushed = file_.flush_to_disk(); !flushed) {
    return Unexpected("failed to flush the staged update: " + flushed.error().text);
  }
  if (auto replaced = file_.replace(path_); !replaced) {
    return Unexpected("failed to persist temporary file: " + replaced.error().text);
  }
  // Makes the completed rename survive a power cut; the new file is whole either way.
  files::flush_directory(path_.parent_path());
  return {};
}

Expected<void, std::string> stage_update(const std::filesystem::path& path, const nlohmann::json& manifest,
                                         std::span<const std::uint8_t> package) {
  auto writer = StagedUpdateWriter::begin(path, manifest);
  if (!writer) return Unexpected(std::move(writer).error());
  if (auto written = writer->write_package(package); !written) return written;
  return writer->commit();
}

}  // namespace velmo::updates
