// What both halves of the file seam share: a new file's ownership, which moves and ends with
// the object; the system calls are in the platform's half.
#include "support/files.h"

#include <utility>

namespace velmo::files {

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      handle_(other.handle_),
      kind_(other.kind_),
      open_(std::exchange(other.open_, false)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    path_ = std::exchange(other.path_, {});
    handle_ = other.handle_;
    kind_ = other.kind_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

NewFile::~NewFile() { close_quietly(); }

void NewFile::close_quietly() noexcept {
  if (open_) (void)close();
}

}  // namespace velmo::files
