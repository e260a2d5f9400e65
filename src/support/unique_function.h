// A move-only callable wrapper (std::move_only_function arrives only in C++23).
// Jobs posted between threads own what they capture, so they must not be copyable.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace velmo {

// Wraps one callable of a given signature, move-only captures included, behind a single pointer.
// The converting constructor moves or copies the callable into a heap-allocated Holder, and a call
// goes through the virtual Callable::call to the stored function. Moving the wrapper only hands
// over the pointer, leaving the source empty.
template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}  // NOLINT

  // Excluding UniqueFunction itself keeps this template from competing with the move constructor.
  // F& is tested because the stored callable is invoked as an lvalue.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  UniqueFunction(F&& callable)  // NOLINT
      : callable_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(callable))) {}

  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;

  explicit operator bool() const { return callable_ != nullptr; }

  // Needs a non-empty wrapper, since callable_ is dereferenced unchecked.
  R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Holder final : Callable {
    explicit Holder(F f) : function(std::move(f)) {}
    R call(Args... args) override { return function(std::forward<Args>(args)...); }
    F function;
  };

  std::unique_ptr<Callable> callable_;
};

using Job = UniqueFunction<void()>;

}  // namespace velmo
