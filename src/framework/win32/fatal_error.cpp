// Fatal texts on Windows: a program started from the Start menu, a link or the installer
// has no console and no standard error, so the line it writes reaches nobody; it is shown
// in an error box instead. A start whose standard error goes somewhere (a console, a file,
// a pipe) has its line there and shows no box.
#include <windows.h>

#include "framework/platform.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

bool standard_error_reaches_someone() {
  if (GetConsoleWindow() != nullptr) return true;
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  return GetFileType(error) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void platform::show_fatal_error(std::string_view caption, std::string_view text) {
  if (standard_error_reaches_someone()) return;
  const std::wstring wide_caption = velmo::win32::to_wide(caption);
  const std::wstring wide_text = velmo::win32::to_wide(text);
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace velmo::framework
