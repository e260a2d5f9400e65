#include "framework/win32/webview2/com_text.h"

#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "support/win32/com_ptr.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

namespace {

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The explicit length 3 keeps the NUL in the searched set; a plain literal would end before it.
bool header_text_ok(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

}  // namespace

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      FormatMessageW(flags, nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<void, LocalDeleter> owner(buffer);
  std::string text = length > 0 ? velmo::win32::to_utf8({buffer, length}) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return code;
  return std::string(code) + " (" + text + ")";
}

std::string take_co_string(wchar_t* text) {
  const velmo::win32::CoTaskMemPtr<wchar_t> owner(text);
  if (text == nullptr) return {};
  return velmo::win32::to_utf8(text);
}

std::wstring header_block(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find(':') != std::string::npos || !header_text_ok(name) || !header_text_ok(value)) {
      continue;
    }
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return velmo::win32::to_wide(block);
}

}  // namespace velmo::framework::win32
