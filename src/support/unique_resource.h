// The one owner of a handle (a kernel object, a window, a reference-counted object, a
// registration id): move-only, and the handle is given back exactly once, when the owner
// is reset, assigned over or goes. The handle kinds' owners are this template with their
// traits, or thin classes over it that add how a handle is taken in.
//
// Traits:
//   using Handle = ...;                      a small value type with ==
//   static constexpr Handle empty();         the value that owns nothing
//   static void release(Handle handle);      gives a handle other than empty() back
#pragma once

#include <utility>

namespace velmo {

template <class Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  // Takes over `handle`, which the caller owned.
  explicit UniqueResource(Handle handle) noexcept : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  // Gives the held handle back and owns `handle` instead. The owner already holds the new
  // value while the old one is given back, so code that the release runs sees no
  // half-released handle.
  void reset(Handle handle = Traits::empty()) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (!(old == Traits::empty())) Traits::release(old);
  }
  // Gives up ownership without giving the handle back (the caller, or the system, does).
  Handle release() noexcept { return std::exchange(handle_, Traits::empty()); }

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return !(handle_ == Traits::empty()); }

 protected:
  // For owners of handles that a call hands out through a pointer: gives the held handle
  // back and returns the slot to fill.
  [[nodiscard]] Handle* reset_and_fill() noexcept {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::empty();
};

}  // namespace velmo
