// Registering the window classes of the backend's own windows, and the owner of a window.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "support/unique_resource.h"

namespace velmo::framework::win32 {

// The module that holds the backend's window procedures.
[[nodiscard]] HINSTANCE this_module();

// What a visible window's class shows before its content does: the pointer over it and
// the background it is painted with. Hidden windows need neither.
struct WindowClassLook {
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// The class of a window that other processes look for (a later start of the program, the
// tests): the application's name and the window's role, so that two applications never
// share one.
[[nodiscard]] std::wstring application_window_class(std::string_view application_name, std::wstring_view role);

// Registers a class once per process (a second registration of the same name is not an
// error). The procedure finds its object through GWLP_USERDATA, set on WM_NCCREATE from
// the creation parameter.
bool register_window_class(const wchar_t* name, WNDPROC procedure, WindowClassLook look = {});

// The object a window was created for (its creation parameter), or null.
template <class T>
T* window_object(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Stores the creation parameter of WM_NCCREATE as the window's object. Call first in
// every procedure.
void remember_window_object(HWND window, UINT message, LPARAM lparam);

struct WindowTraits {
  using Handle = HWND;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle window) { DestroyWindow(window); }
};

// Owns a window; destroyed on the thread that owns the object (the window's own thread).
// release() gives up ownership without destroying it (a window the system is destroying).
using UniqueWindow = UniqueResource<WindowTraits>;

}  // namespace velmo::framework::win32
