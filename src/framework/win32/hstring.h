// The owner of a Windows Runtime string.
#pragma once

#include <winstring.h>

#include <optional>
#include <string_view>
#include <utility>

namespace velmo::framework::win32 {

class UniqueHString {
 public:
  UniqueHString() = default;
  // The string for UTF-8 `text` (the empty text is the null string), or nothing when the
  // runtime cannot make it.
  [[nodiscard]] static std::optional<UniqueHString> from_utf8(std::string_view text);
  [[nodiscard]] static std::optional<UniqueHString> from_wide(std::wstring_view text);
  UniqueHString(UniqueHString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}
  UniqueHString& operator=(UniqueHString&& other) noexcept {
    if (this != &other) {
      reset();
      string_ = std::exchange(other.string_, nullptr);
    }
    return *this;
  }
  UniqueHString(const UniqueHString&) = delete;
  UniqueHString& operator=(const UniqueHString&) = delete;
  ~UniqueHString() { reset(); }

  void reset() {
    if (string_ != nullptr) WindowsDeleteString(std::exchange(string_, nullptr));
  }
  [[nodiscard]] HSTRING get() const { return string_; }

 private:
  HSTRING string_ = nullptr;
};

}  // namespace velmo::framework::win32
