// The POSIX half of the file seam: open(2) with O_CREAT | O_EXCL, fsync(2), rename(2),
// unlink(2); a path's native form is already the system's bytes.
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "support/posix/file_descriptor.h"

namespace velmo::files {

namespace {

FileError error_from(int error) {
  FileErrorKind kind = FileErrorKind::other;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      kind = FileErrorKind::not_found;
      break;
    case EEXIST:
      kind = FileErrorKind::already_exists;
      break;
    case ELOOP:  // O_NOFOLLOW met a link
      kind = FileErrorKind::not_a_regular_file;
      break;
    default:
      break;
  }
  return {kind, std::system_category().message(error)};
}

Unexpected<FileError> last_error() { return Unexpected(error_from(errno)); }

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

Expected<NewFile, FileError> NewFile::create(std::filesystem::path path, NewFileKind kind) {
  const mode_t mode = kind == NewFileKind::program ? 0700 : 0600;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  return NewFile(std::move(path), fd, kind);
}

Expected<void, FileError> NewFile::write_all(std::span<const std::uint8_t> bytes) {
  if (!open_) return Unexpected(FileError{FileErrorKind::other, "the file is closed"});
  if (!velmo::posix::write_all(descriptor(handle_), bytes)) return last_error();
  return {};
}

Expected<void, FileError> NewFile::flush_to_disk() {
  if (!open_) return Unexpected(FileError{FileErrorKind::other, "the file is closed"});
  if (::fsync(descriptor(handle_)) != 0) return last_error();
  return {};
}

Expected<void, FileError> NewFile::close() {
  if (!open_) return {};
  open_ = false;
  // close(2) releases the descriptor even when it reports an error, so it is never retried.
  if (::close(descriptor(handle_)) != 0) return last_error();
  return {};
}

Expected<void, FileError> NewFile::replace(const std::filesystem::path& target) {
  if (auto closed = close(); !closed) return closed;
  if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
  path_ = target;
  return {};
}

Expected<void, FileError> delete_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

Expected<std::vector<std::uint8_t>, FileError> read_regular_file(const std::filesystem::path& path,
                                                                 std::uint64_t most_bytes) {
  // O_NOFOLLOW: a link at the path is refused; O_NONBLOCK: opening a FIFO does not wait
  // for a writer (it is then refused as not a plain file).
  velmo::posix::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  if (!S_ISREG(status.st_mode)) {
    return Unexpected(FileError{FileErrorKind::not_a_regular_file, "it is not a regular file"});
  }
  const auto too_large = [&] {
    return Unexpected(
        FileError{FileErrorKind::too_large, "it is larger than " + std::to_string(most_bytes) + " bytes"});
  };
  if (static_cast<std::uint64_t>(status.st_size) > most_bytes) return too_large();

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    // A file that grows while it is read is read up to the limit and one byte more.
    if (filled == bytes.size()) {
      if (filled > most_bytes) return too_large();
      bytes.resize(filled + std::min<std::uint64_t>(std::max<std::size_t>(filled, 4096), most_bytes + 1 - filled));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return last_error();
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > most_bytes) return too_large();
  bytes.resize(filled);
  return bytes;
}

void flush_directory(const std::filesystem::path& directory) noexcept {
  velmo::posix::FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.valid()) (void)::fsync(handle.get());
}

}  // namespace velmo::files
