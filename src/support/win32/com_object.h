// The IUnknown half of a COM object of ours: QueryInterface hands out `Interface` for
// IUnknown and for each of `interface_ids`, and the object is owned by its references, as
// COM's life cycle has it: it is made with one reference (adopt it with ComPtr::adopt) and
// the last Release frees it.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace velmo::win32 {

template <class Interface, const IID&... interface_ids>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || (IsEqualIID(id, interface_ids) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // the last reference frees the object
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace velmo::win32
