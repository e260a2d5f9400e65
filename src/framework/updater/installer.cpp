#include "framework/updater/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>

#include "framework/updater/installer_platform.h"
#include "support/file_descriptor.h"

extern char** environ;

namespace velmo::framework::updater {

namespace {

struct SpawnAttributes {
  SpawnAttributes() : error(posix_spawnattr_init(&value)) {}
  ~SpawnAttributes() {
    if (error == 0) posix_spawnattr_destroy(&value);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t value{};
  int error;
};

std::string error_text(int error) { return std::system_category().message(error); }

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

  std::filesystem::path path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = directory / random_name(file_prefix);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0 && errno != EEXIST) return Unexpected("failed to create the installer file: " + error_text(errno));
  }
  if (fd < 0) return Unexpected(std::string("failed to create the installer file: too many files exist"));
  FileDescriptor file(fd);
  // The file must be closed before it runs: a file still open for writing cannot be executed.
  if (!write_all(file.get(), package) || !file.close()) {
    const int error = errno;
    ::unlink(path.c_str());
    return Unexpected("failed to write the installer file: " + error_text(error));
  }

  std::vector<std::string> argv_text{path.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (attributes.error != 0) {
    ::unlink(path.c_str());
    return Unexpected("failed to start the installer: " + error_text(attributes.error));
  }
  // A session of its own: the installer outlives this process and its terminal.
  int error = posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  if (error == 0) error = posix_spawn(&child, path.c_str(), nullptr, &attributes.value, argv.data(), environ);
  if (error != 0) {
    ::unlink(path.c_str());
    return Unexpected("failed to start the installer: " + error_text(error));
  }
  return {};
}

void remove_written_installers(const std::filesystem::path& installer_dir, std::string_view file_prefix) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(installer_dir, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    if (is_written_installer_name(entry.path().filename().native(), file_prefix) && entry.is_regular_file(ec)) {
      std::filesystem::remove(entry.path(), ec);  // one that cannot be removed is tried at the next start
    }
  }
}

}  // namespace velmo::framework::updater
