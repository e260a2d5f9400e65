// Owners for COM objects and COM-allocated memory. Move-only: a second owner is made
// explicitly with clone(), which takes a reference of its own.
#pragma once

#include <objbase.h>
#include <unknwn.h>

#include <memory>
#include <utility>

namespace velmo::winapi {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* pointer) {
    ComPtr result;
    result.pointer_ = pointer;
    return result;
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  [[nodiscard]] ComPtr clone() const {
    if (pointer_ != nullptr) pointer_->AddRef();
    return adopt(pointer_);
  }
  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(pointer_, nullptr); }

  [[nodiscard]] T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For out-parameters: drops the current reference and gives the slot to fill.
  [[nodiscard]] T** put() {
    reset();
    return &pointer_;
  }
  [[nodiscard]] void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* pointer_ = nullptr;
};

struct CoTaskMemFreer {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};

// Memory that a COM call allocated for the caller.
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreer>;

}  // namespace velmo::winapi
