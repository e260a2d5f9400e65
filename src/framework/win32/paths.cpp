#include "framework/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "support/win32/com_ptr.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

// A single path component that names a folder of its own under the data directory.
bool is_directory_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // With a base on C:, joining "D:x" would drop the base. The cast keeps UTF-8 bytes from 0x80
    // up from counting as negative and so as control characters.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

Expected<std::filesystem::path, std::string> local_data_dir(std::string_view app_identifier) {
  if (!is_directory_name(app_identifier)) {
    return Unexpected("the application identifier \"" + std::string(app_identifier) + "\" is not a directory name");
  }
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  velmo::win32::CoTaskMemPtr<wchar_t> folder(raw);
  if (FAILED(result) || !folder)
    return Unexpected(std::string("the user's local application data folder is not known"));
  const std::filesystem::path base(folder.get());
  if (!base.is_absolute()) {
    return Unexpected("the user's local application data folder \"" + velmo::win32::to_utf8(base.native()) +
                      "\" is not absolute");
  }
  return base / velmo::win32::to_wide(app_identifier);
}

}  // namespace velmo::framework
