// A new file that is either moved into place whole or deleted: the file seam's temporary
// file, removed when its owner goes unless `replace` moved it over its target.
#pragma once

#include <filesystem>

#include "support/files.h"

namespace velmo::files {

class TemporaryFile {
 public:
  // Creates `path` exclusively (already_exists when anything is there).
  [[nodiscard]] static Expected<TemporaryFile, FileError> create(std::filesystem::path path) {
    auto file = NewFile::create(std::move(path), NewFileKind::temporary);
    if (!file) return Unexpected(std::move(file).error());
    return TemporaryFile(std::move(*file));
  }

  TemporaryFile(TemporaryFile&& other) noexcept = default;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (keep_ || file_.path().empty()) return;  // in place, or moved from
    (void)file_.close();                        // an open handle would keep Windows from deleting it
    (void)delete_file(file_.path());
  }

  [[nodiscard]] const std::filesystem::path& path() const { return file_.path(); }
  [[nodiscard]] Expected<void, FileError> write_all(std::span<const std::uint8_t> bytes) {
    return file_.write_all(bytes);
  }
  [[nodiscard]] Expected<void, FileError> flush_to_disk() { return file_.flush_to_disk(); }
  // Moves the file over `target`; from then on it is no longer deleted.
  [[nodiscard]] Expected<void, FileError> replace(const std::filesystem::path& target) {
    auto replaced = file_.replace(target);
    if (replaced) keep_ = true;
    return replaced;
  }

 private:
  explicit TemporaryFile(NewFile file) : file_(std::move(file)) {}

  NewFile file_;
  bool keep_ = false;  // set once the file is in place
};

}  // namespace velmo::files
