#include "framework/win32/window_class.h"

#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

HINSTANCE this_module() {
  HMODULE module = nullptr;
  // Looking up by address finds the DLL when this code lives in one; the unchanged count needs no
  // FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

std::wstring application_window_class(std::string_view application_name, std::wstring_view role) {
  return velmo::win32::to_wide(application_name).append(role);
}

bool register_window_class(const wchar_t* name, WNDPROC procedure, WindowClassLook look) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = this_module();
  window_class.lpszClassName = name;
  window_class.hCursor = look.cursor;
  window_class.hbrBackground = look.background;
  if (RegisterClassExW(&window_class) != 0) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void remember_window_object(HWND window, UINT message, LPARAM lparam) {
  // WM_GETMINMAXINFO can arrive before WM_NCCREATE, so window_object() may still return null then.
  if (message != WM_NCCREATE) return;
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

}  // namespace velmo::framework::win32
