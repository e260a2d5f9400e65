// The Win32 half of the file seam: CreateFileW with CREATE_NEW (and the temporary
// attribute for temporary files), FlushFileBuffers, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING after the temporary attribute is cleared, DeleteFileW. Paths
// reach the system as UTF-16.
#include "support/files.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "support/win32/system_error_text.h"

namespace velmo::files {

namespace {

FileError error_from(DWORD error) {
  FileErrorKind kind = FileErrorKind::other;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      kind = FileErrorKind::not_found;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      kind = FileErrorKind::already_exists;
      break;
    default:
      break;
  }
  return {kind, velmo::win32::system_error_text(error)};
}

Unexpected<FileError> last_error() { return Unexpected(error_from(GetLastError())); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An owned HANDLE of a file opened for reading.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

Expected<NewFile, FileError> NewFile::create(std::filesystem::path path, NewFileKind kind) {
  // CREATE_NEW fails when anything is at the path. No sharing: nothing else opens the file
  // while it is written. The temporary attribute keeps its data in the cache where it can.
  const DWORD attributes = kind == NewFileKind::temporary ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return NewFile(std::move(path), reinterpret_cast<std::intptr_t>(handle), kind);
}

Expected<void, FileError> NewFile::write_all(std::span<const std::uint8_t> bytes) {
  if (!open_) return Unexpected(FileError{FileErrorKind::other, "the file is closed"});
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return last_error();
    if (written == 0) return Unexpected(error_from(ERROR_DISK_FULL));
    bytes = bytes.subspan(written);
  }
  return {};
}

Expected<void, FileError> NewFile::flush_to_disk() {
  if (!open_) return Unexpected(FileError{FileErrorKind::other, "the file is closed"});
  if (!FlushFileBuffers(handle_of(handle_))) return last_error();
  return {};
}

Expected<void, FileError> NewFile::close() {
  if (!open_) return {};
  open_ = false;
  if (!CloseHandle(handle_of(handle_))) return last_error();
  return {};
}

Expected<void, FileError> NewFile::replace(const std::filesystem::path& target) {
  if (auto closed = close(); !closed) return closed;
  // The file stops being temporary as it takes its place; it is marked again if the move
  // fails, so what stays behind is still known as temporary.
  const bool temporary = kind_ == NewFileKind::temporary;
  if (temporary) SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (temporary) SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_TEMPORARY);
    return Unexpected(error_from(error));
  }
  path_ = target;
  return {};
}

Expected<void, FileError> delete_file(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) return last_error();
  return {};
}

Expected<std::vector<std::uint8_t>, FileError> read_regular_file(const std::filesystem::path& path,
                                                                 std::uint64_t most_bytes) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link (symbolic link or junction) is opened itself, not
  // followed, and then refused below.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A folder cannot be opened as a file; say so rather than "access denied".
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Unexpected(FileError{FileErrorKind::not_a_regular_file, "it is not a regular file"});
    }
    return Unexpected(error_from(error));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Unexpected(FileError{FileErrorKind::not_a_regular_file, "it is not a regular file"});
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  const auto too_large = [&] {
    return Unexpected(
        FileError{FileErrorKind::too_large, "it is larger than " + std::to_string(most_bytes) + " bytes"});
  };
  if (size > most_bytes) return too_large();

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  for (;;) {
    // A file that grows while it is read is read up to the limit and one byte more.
    if (filled == bytes.size()) {
      if (filled > most_bytes) return too_large();
      bytes.resize(filled + std::min<std::uint64_t>(std::max<std::size_t>(filled, 4096), most_bytes + 1 - filled));
    }
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(file.get(), bytes.data() + filled, chunk, &count, nullptr)) return last_error();
    if (count == 0) break;
    filled += count;
  }
  if (filled > most_bytes) return too_large();
  bytes.resize(filled);
  return bytes;
}

// NTFS records a completed MoveFileExW in its journal (MOVEFILE_WRITE_THROUGH waits for
// it); a folder has no separate flush.
void flush_directory(const std::filesystem::path&) noexcept {}

}  // namespace velmo::files
