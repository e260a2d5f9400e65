// Owners for COM objects and COM-allocated memory. Move-only: a second owner is made
// explicitly with clone(), which takes a reference of its own.
#pragma once

#include <objbase.h>
#include <unknwn.h>

#include <memory>

#include "support/unique_resource.h"

namespace velmo::win32 {

template <class T>
struct ComReferenceTraits {
  using Handle = T*;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle pointer) { pointer->Release(); }
};

// One reference to a COM object; release() hands the reference to the caller.
template <class T>
class ComPtr : public UniqueResource<ComReferenceTraits<T>> {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* pointer) {
    ComPtr result;
    result.reset(pointer);
    return result;
  }

  [[nodiscard]] ComPtr clone() const {
    if (this->get() != nullptr) this->get()->AddRef();
    return adopt(this->get());
  }
  T* operator->() const { return this->get(); }

  // For out-parameters: drops the current reference and gives the slot to fill.
  [[nodiscard]] T** put() { return this->reset_and_fill(); }
  [[nodiscard]] void** put_void() { return reinterpret_cast<void**>(put()); }
};

struct CoTaskMemFreer {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};

// Memory that a COM call allocated for the caller.
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreer>;

}  // namespace velmo::win32
