#include "framework/win32/hstring.h"

#include <limits>

#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

std::optional<UniqueHString> UniqueHString::from_utf8(std::string_view text) {
  return from_wide(velmo::win32::to_wide(text));
}

std::optional<UniqueHString> UniqueHString::from_wide(std::wstring_view wide) {
  if (wide.size() > std::numeric_limits<UINT32>::max()) return std::nullopt;
  HSTRING string = nullptr;
  if (FAILED(WindowsCreateString(wide.data(), static_cast<UINT32>(wide.size()), &string))) return std::nullopt;
  UniqueHString result;
  result.reset(string);
  return result;
}

}  // namespace velmo::framework::win32
