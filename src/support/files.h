// Files the way the updater keeps them: a new file created exclusively, written in full,
// flushed to the disk and then moved over its target in one step (or deleted); deleting a
// file; reading a whole file that must be a plain file of bounded size; flushing a folder's
// entries. Paths are std::filesystem::path throughout and reach the system in its own
// form (UTF-16 on Windows), never as bytes. Each platform has its half of this seam
// (posix/files.cpp, win32/files.cpp), chosen by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/expected.h"

namespace velmo::files {

enum class FileErrorKind {
  not_found,           // nothing is at the path (or a folder on the way is missing)
  already_exists,      // something is at the path that was to be created
  too_large,           // a file to read is larger than its limit
  not_a_regular_file,  // a link, a folder, a pipe or a device where a plain file was wanted
  other,
};

struct FileError {
  FileErrorKind kind = FileErrorKind::other;
  std::string text;  // the system's description of the cause
};

// What a new file is for, which decides how the system is told to keep it.
enum class NewFileKind {
  temporary,  // data that is moved into place or deleted: readable only by the user, and
              // marked temporary where the system knows that (Windows)
  program,    // a program that will be started: readable only by the user, executable
};

// A file this process created, open for writing. The owner closes it; it is never deleted
// by going away (TemporaryFile does that).
class NewFile {
 public:
  // Creates `path`; fails with already_exists when anything is there, links included.
  [[nodiscard]] static Expected<NewFile, FileError> create(std::filesystem::path path, NewFileKind kind);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] bool is_open() const { return open_; }

  // Writes every byte, resuming after short writes.
  [[nodiscard]] Expected<void, FileError> write_all(std::span<const std::uint8_t> bytes);
  // Waits until what was written is on the disk.
  [[nodiscard]] Expected<void, FileError> flush_to_disk();
  // Closes the file; an error when the system reports a write it could not complete.
  [[nodiscard]] Expected<void, FileError> close();
  // Closes the file and moves it over `target` in one step, replacing whatever file is
  // there: a reader sees the old file or the new one, whole. The file keeps its path on
  // failure.
  [[nodiscard]] Expected<void, FileError> replace(const std::filesystem::path& target);

 private:
  NewFile(std::filesystem::path path, std::intptr_t handle, NewFileKind kind)
      : path_(std::move(path)), handle_(handle), kind_(kind), open_(true) {}
  void close_quietly() noexcept;

  std::filesystem::path path_;
  std::intptr_t handle_ = 0;  // the system's handle: a descriptor or a HANDLE
  NewFileKind kind_ = NewFileKind::temporary;
  bool open_ = false;
};

// Deletes the file at `path`; not_found when nothing is there.
[[nodiscard]] Expected<void, FileError> delete_file(const std::filesystem::path& path);

// The whole content of the plain file at `path`. A link is not followed, opening never
// waits (a pipe at the path is refused, not read), and a file larger than `most_bytes`
// fails with too_large without being read.
[[nodiscard]] Expected<std::vector<std::uint8_t>, FileError> read_regular_file(const std::filesystem::path& path,
                                                                               std::uint64_t most_bytes);

// Makes the entries of `directory` (a file renamed into it) survive a power cut where the
// system needs a separate flush for that. Best effort: nothing to report.
void flush_directory(const std::filesystem::path& directory) noexcept;

}  // namespace velmo::files
