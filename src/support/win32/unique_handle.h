// The owner of a kernel object handle (an event, a mutex, a thread): closed once, when
// the owner goes. Move-only.
#pragma once

#include <windows.h>

#include "support/unique_resource.h"

namespace velmo::win32 {

struct KernelHandleTraits {
  using Handle = HANDLE;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle handle) { CloseHandle(handle); }
};

class UniqueHandle : public UniqueResource<KernelHandleTraits> {
 public:
  UniqueHandle() = default;
  // Takes a handle as a creating call returned it; null and INVALID_HANDLE_VALUE own nothing.
  explicit UniqueHandle(HANDLE handle) : UniqueResource(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

}  // namespace velmo::win32
