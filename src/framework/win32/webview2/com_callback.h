// A COM handler object around a function: the webview's completion and event handlers
// each have one method, Invoke, which calls the function. Made with make_handler, which
// hands out the first reference.
#pragma once

#include <unknwn.h>

#include <type_traits>
#include <utility>

#include "support/unique_function.h"
#include "support/win32/com_object.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

template <class Interface, const IID& interface_id, class... Args>
class Handler final : public velmo::win32::ComObject<Interface, interface_id> {
 public:
  using Function = UniqueFunction<HRESULT(Args...)>;
  explicit Handler(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

 private:
  ~Handler() override = default;
  Function function_;
};

template <class Interface, const IID& interface_id, class... Args>
[[nodiscard]] velmo::win32::ComPtr<Interface> make_handler(
    std::type_identity_t<UniqueFunction<HRESULT(Args...)>> function) {
  // The object owns itself from here on, through its reference count.
  return velmo::win32::ComPtr<Interface>::adopt(new Handler<Interface, interface_id, Args...>(std::move(function)));
}

}  // namespace velmo::framework::win32
