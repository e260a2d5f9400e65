// Icons: the owner of an icon handle, and an icon made from an image in memory.
#pragma once

#include <windows.h>

#include <optional>

#include "framework/image.h"
#include "support/unique_resource.h"

namespace velmo::framework::win32 {

struct IconTraits {
  using Handle = HICON;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle icon) { DestroyIcon(icon); }
};

// Owns an icon handle; destroyed once, when the owner goes.
using UniqueIcon = UniqueResource<IconTraits>;

// An icon with the image's pixels and alpha; empty when the image is malformed or the
// system refuses it.
[[nodiscard]] UniqueIcon icon_from_image(const RgbaImage& image);

// The program's default icon as an image: the icon group 32512 of the executable, at
// `size` pixels square. Absent when the executable has none.
[[nodiscard]] std::optional<RgbaImage> default_icon_image(int size);

}  // namespace velmo::framework::win32
