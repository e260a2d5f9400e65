// The owner of a Windows Runtime string.
#pragma once

#include <winstring.h>

#include <optional>
#include <string_view>

#include "support/unique_resource.h"

namespace velmo::framework::win32 {

struct HStringTraits {
  using Handle = HSTRING;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle string) { WindowsDeleteString(string); }
};

class UniqueHString : public UniqueResource<HStringTraits> {
 public:
  UniqueHString() = default;
  // The string for UTF-8 `text` (the empty text is the null string), or nothing when the
  // runtime cannot make it.
  [[nodiscard]] static std::optional<UniqueHString> from_utf8(std::string_view text);
  [[nodiscard]] static std::optional<UniqueHString> from_wide(std::wstring_view text);
};

}  // namespace velmo::framework::win32
