#include "framework/updater/installer.h"

#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/updater/detached_process.h"
#include "framework/updater/installer_platform.h"
#include "support/files.h"

namespace velmo::framework::updater {

namespace {

constexpr std::size_t kInstallerRandomLength = 8;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string random_name(std::string_view prefix) {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  for (std::size_t i = 0; i < kInstallerRandomLength; ++i) name += kAlphabet[pick(random)];
  return name.append(installer_file_suffix());
}

// Whether `file_name` is one that start_installer gives the installers it writes.
bool is_written_installer_name(std::string_view file_name, std::string_view prefix) {
  const std::string_view suffix = installer_file_suffix();
  if (file_name.size() != prefix.size() + kInstallerRandomLength + suffix.size()) return false;
  if (!file_name.starts_with(prefix) || !file_name.ends_with(suffix)) return false;
  const auto random = file_name.substr(prefix.size(), kInstallerRandomLength);
  return random.find_first_not_of(kAlphabet) == std::string_view::npos;
}

}  // namespace

Expected<void, std::string> start_installer(const std::filesystem::path& directory, std::string_view file_prefix,
                                            std::span<const std::uint8_t> package,
                                            const std::vector<std::string>& arguments) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Unexpected("failed to create the installer directory: " + ec.message());

  Expected<files::NewFile, files::FileError> file = Unexpected(files::FileError{});
  for (int attempt = 0; attempt < 100; ++attempt) {
    file = files::NewFile::create(directory / random_name(file_prefix), files::NewFileKind::program);
    if (file || file.error().kind != files::FileErrorKind::already_exists) break;
  }
  if (!file) {
    if (file.error().kind == files::FileErrorKind::already_exists) {
      return Unexpected(std::string("failed to create the installer file: too many files exist"));
    }
    return Unexpected("failed to create the installer file: " + file.error().text);
  }
  const auto path = file->path();
  // The file must be closed before it runs: a file still open for writing cannot be executed.
  auto written = file->write_all(package);
  if (written) written = file->close();
  if (!written) {
    (void)file->close();
    (void)files::delete_file(path);
    return Unexpected("failed to write the installer file: " + written.error().text);
  }
  if (auto started = start_detached(path, arguments); !started) {
    (void)files::delete_file(path);
    return Unexpected("failed to start the installer: " + started.error());
  }
  return {};
}

namespace {

// A file's name as UTF-8 text; empty for one that has no such form (a Windows name with a
// lone surrogate), which is no name the updater writes.
std::string file_name_text(const std::filesystem::path& path) {
  try {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void remove_written_installers(const std::filesystem::path& installer_dir, std::string_view file_prefix) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(installer_dir, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    if (is_written_installer_name(file_name_text(entry.path()), file_prefix) && entry.is_regular_file(ec)) {
      std::filesystem::remove(entry.path(), ec);  // one that cannot be removed is tried at the next start
    }
  }
}

}  // namespace velmo::framework::updater
