// Icons: the owner of an icon handle, and an icon made from an image in memory.
#pragma once

#include <windows.h>

#include <optional>
#include <utility>

#include "framework/image.h"

namespace velmo::framework::win32 {

class UniqueIcon {
 public:
  UniqueIcon() = default;
  explicit UniqueIcon(HICON icon) : icon_(icon) {}
  UniqueIcon(UniqueIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
  UniqueIcon& operator=(UniqueIcon&& other) noexcept {
    if (this != &other) {
      reset();
      icon_ = std::exchange(other.icon_, nullptr);
    }
    return *this;
  }
  UniqueIcon(const UniqueIcon&) = delete;
  UniqueIcon& operator=(const UniqueIcon&) = delete;
  ~UniqueIcon() { reset(); }

  void reset() {
    if (icon_ != nullptr) DestroyIcon(std::exchange(icon_, nullptr));
  }
  [[nodiscard]] HICON get() const { return icon_; }
  explicit operator bool() const { return icon_ != nullptr; }

 private:
  HICON icon_ = nullptr;
};

// An icon with the image's pixels and alpha; empty when the image is malformed or the
// system refuses it.
[[nodiscard]] UniqueIcon icon_from_image(const RgbaImage& image);

// The program's default icon as an image: the icon group 32512 of the executable, at
// `size` pixels square. Absent when the executable has none.
[[nodiscard]] std::optional<RgbaImage> default_icon_image(int size);

}  // namespace velmo::framework::win32
