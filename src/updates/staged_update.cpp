#include "updates/staged_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "support/file_descriptor.h"

namespace velmo::updates {

namespace {

constexpr int kTemporaryNameAttempts = 65536;

std::string error_text(int error) { return std::system_category().message(error); }

std::string temporary_name(std::mt19937_64& random) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
  return name;
}

// A temporary file in the staging directory, deleted unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {}
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (path_.empty()) return;
    file_.close();
    ::unlink(path_.c_str());
  }

  static Expected<TemporaryFile, std::string> create_in(const std::filesystem::path& directory) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      auto path = directory / temporary_name(random);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) return TemporaryFile(std::move(path), FileDescriptor(fd));
      if (errno != EEXIST) return Unexpected("failed to create a temporary file: " + error_text(errno));
    }
    return Unexpected(std::string("too many temporary files exist"));
  }

  Expected<void, std::string> write(std::span<const std::uint8_t> bytes) {
    if (!write_all(file_.get(), bytes)) return Unexpected("failed to write the staged update: " + error_text(errno));
    return {};
  }

  // Flushes the contents to the disk, closes the file and renames it over `target`.
  Expected<void, std::string> persist(const std::filesystem::path& target) {
    if (::fsync(file_.get()) != 0) return Unexpected("failed to flush the staged update: " + error_text(errno));
    if (!file_.close()) return Unexpected("failed to write the staged update: " + error_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return Unexpected("failed to persist temporary file: " + error_text(errno));
    }
    path_.clear();
    return {};
  }

 private:
  std::filesystem::path path_;  // empty once renamed
  FileDescriptor file_;
};

// Makes a completed rename survive a power cut. Best effort: the new file is in place and
// whole either way.
void flush_directory(const std::filesystem::path& directory) {
  FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.valid()) ::fsync(handle.get());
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

Expected<void, std::string> stage_update(const std::filesystem::path& path, const nlohmann::json& manifest,
                                         std::span<const std::uint8_t> package) {
  // Compact JSON with the members in ascending order (nlohmann keeps objects sorted) and
  // line breaks in strings escaped, so the text holds no LF.
  std::string manifest_text;
  try {
    manifest_text = manifest.dump();
  } catch (const nlohmann::json::exception& error) {
    return Unexpected("failed to write the release manifest: " + std::string(error.what()));
  }
  manifest_text += '\n';

  const auto directory = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Unexpected("failed to create the staging directory: " + ec.message());

  auto file = TemporaryFile::create_in(directory);
  if (!file) return Unexpected(std::move(file).error());
  if (auto written = file->write(bytes_of(manifest_text)); !written) return written;
  if (auto written = file->write(package); !written) return written;
  if (auto persisted = file->persist(path); !persisted) return persisted;
  flush_directory(directory);
  return {};
}

}  // namespace velmo::updates
