// A stand-in for the system's share classes, which wine does not have: an in-process
// activatable class for "Windows.ApplicationModel.DataTransfer.DataTransferManager" whose
// factory gives the interop interface. Registered in the test's private wine prefix, it
// lets the share sheet's path run to ShowShareUIForWindow, which here raises the data
// request of the window's manager at once, as the real sheet does as it opens, and notes
// what the handlers put into the data package.
#include <windows.h>
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "fake_share.h"
#include "framework/win32/share_interfaces.h"
#include "support/win32/com_object.h"

namespace {

namespace share = velmo::framework::win32::share;
using velmo::framework::win32::testing::FakeShareRecord;

// Tokens are unique across managers, so that a test's log names each handler once.
std::int64_t last_token = 0;

// A function-local static is built on first use, so every fake object and the exported accessor
// reach the same record whatever the order of calls.
FakeShareRecord& record() {
  static FakeShareRecord the_record;
  return the_record;
}

// A null HSTRING is the empty string and yields length 0. Building from pointer and length also
// keeps embedded null characters.
std::wstring text_of(HSTRING value) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(value, &length);
  return std::wstring(raw, length);
}

// IInspectable's three methods, answered as a plain object would.
#define FAKE_INSPECTABLE                                                  \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {  \
    *count = 0;                                                           \
    *iids = nullptr;                                                      \
    return S_OK;                                                          \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override { \
    *name = nullptr;                                                      \
    return S_OK;                                                          \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {   \
    *level = BaseTrust;                                                   \
    return S_OK;                                                          \
  }

// An object that answers one interface `I`, besides IUnknown and IInspectable.
template <class I, const GUID& kIid>
using Object = velmo::win32::ComObject<I, __uuidof(IInspectable), kIid>;

// The title goes to the shared record and not into this object, so it outlives the property set.
// Members other than put_Title answer E_NOTIMPL, which makes a caller that relies on them fail
// visibly.
class PropertySet final : public Object<share::IDataPackagePropertySet, share::kIidDataPackagePropertySet> {
 public:
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) override {
    record().title = text_of(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Description(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Description(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Thumbnail(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Thumbnail(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FileTypes(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ApplicationName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ApplicationName(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ApplicationListingUri(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ApplicationListingUri(void*) override { return E_NOTIMPL; }
};

// Takes plain text and the title by way of its properties; other formats and operations answer
// E_NOTIMPL. Like PropertySet it keeps nothing itself.
class Package final : public Object<share::IDataPackage, share::kIidDataPackage> {
 public:
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE GetView(void**) override { return E_NOTIMPL; }
  // Each call makes a new set that the caller owns. Two calls give two objects, yet a title put
  // through either one ends up in the same record.
  HRESULT STDMETHODCALLTYPE get_Properties(share::IDataPackagePropertySet** value) override {
    *value = new PropertySet;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestedOperation(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RequestedOperation(std::int32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_OperationCompleted(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_OperationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Destroyed(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(HSTRING, IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDataProvider(HSTRING, void*) override { return E_NOTIMPL; }
  // A later call replaces the text, so the record shows the last one.
  HRESULT STDMETHODCALLTYPE SetText(HSTRING value) override {
    record().text = text_of(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUri(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHtmlFormat(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceMap(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRtf(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBitmap(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStorageItemsReadOnly(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStorageItems(void*, boolean) override { return E_NOTIMPL; }
};

// The middle link of the chain a handler walks: EventArgs gives a Request, that gives a Package,
// and that gives a PropertySet. Each getter makes a fresh object owned by the caller, with no link
// back to its parent.
class Request final : public Object<share::IDataRequest, share::kIidDataRequest> {
 public:
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE get_Data(share::IDataPackage** value) override {
    *value = new Package;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Data(share::IDataPackage*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Deadline(std::int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FailWithDisplayText(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(void**) override { return E_NOTIMPL; }
};

class EventArgs final : public Object<share::IDataRequestedEventArgs, share::kIidDataRequestedEventArgs> {
 public:
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE get_Request(share::IDataRequest** value) override {
    *value = new Request;
    return S_OK;
  }
};

class Manager final : public Object<share::IDataTransferManager, share::kIidDataTransferManager> {
 public:
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE add_DataRequested(share::IDataRequestedHandler* handler,
                                              EventRegistrationToken* token) override {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    share::IDataRequestedHandler* checked = nullptr;
    // A delegate must answer for its own interface.
    if (FAILED(handler->QueryInterface(share::kIidDataRequestedHandler, reinterpret_cast<void**>(&checked)))) {
      return E_INVALIDARG;
    }
    token->value = ++last_token;
    handlers_[token->value] = checked;
    record().calls.push_back(L"add " + std::to_wstring(token->value));
    record().attached = static_cast<int>(handlers_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_DataRequested(EventRegistrationToken token) override {
    record().calls.push_back(L"remove " + std::to_wstring(token.value));
    auto found = handlers_.find(token.value);
    if (found != handlers_.end()) {
      found->second->Release();
      handlers_.erase(found);
    }
    record().attached = static_cast<int>(handlers_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_TargetApplicationChosen(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_TargetApplicationChosen(EventRegistrationToken) override { return E_NOTIMPL; }

  // Raises the data request: every handler attached when the sheet opens is called.
  void raise_data_requested() {
    // A handler may add or remove handlers while it runs, which would upset a loop over the map.
    // The copy holds a reference to each, so one removed midway stays alive and is still called
    // this time, while one added midway waits for the next opening.
    std::vector<share::IDataRequestedHandler*> handlers;
    for (auto& [token, handler] : handlers_) {
      handler->AddRef();
      handlers.push_back(handler);
    }
    for (auto* handler : handlers) {
      auto* args = new EventArgs;
      // Counted before the call, and the handler's result is not looked at, so a handler that
      // fails counts too.
      ++record().handlers_called;
      record().sender_given = true;
      handler->Invoke(this, args);
      // Drops the creator's reference. A handler that wants the arguments for longer has to add
      // its own.
      args->Release();
      handler->Release();
    }
  }

 private:
  // Keyed by token value, so handlers are called in the order they were added. Each entry owns one
  // reference.
  std::map<std::int64_t, share::IDataRequestedHandler*> handlers_;
};

// The activation factory, which is also the interop interface: one manager per window.
class Factory final : public IActivationFactory, public share::IDataTransferManagerInterop {
 public:
  // The object has two interface bases, so each answer must be cast to the matching one. IUnknown
  // and IInspectable both go through IActivationFactory, which gives the same identity pointer
  // each time, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, __uuidof(IInspectable)) ||
        IsEqualGUID(riid, __uuidof(IActivationFactory))) {
      *object = static_cast<IActivationFactory*>(this);
    } else if (IsEqualGUID(riid, share::kIidDataTransferManagerInterop)) {
      *object = static_cast<share::IDataTransferManagerInterop*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The one Factory is a static in DllGetActivationFactory and must not delete itself, so the
  // counts are constants that never reach zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the DLL
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID riid, void** manager) override {
    if (manager == nullptr) return E_POINTER;
    *manager = nullptr;
    if (!IsWindow(window)) return E_INVALIDARG;
    auto& slot = managers_[window];
    if (slot == nullptr) slot = new Manager;
    return slot->QueryInterface(riid, manager);
  }
  HRESULT STDMETHODCALLTYPE ShowShareUIForWindow(HWND window) override {
    auto found = managers_.find(window);
    if (!IsWindow(window) || found == managers_.end() || record().refuse_show) return E_INVALIDARG;
    ++record().shown;
    if (record().raise_on_show) found->second->raise_data_requested();
    return S_OK;
  }
  void raise(HWND window) {
    if (auto found = managers_.find(window); found != managers_.end()) found->second->raise_data_requested();
  }

 private:
  std::map<HWND, Manager*> managers_;
};

Factory& the_factory() {
  static Factory factory;
  return factory;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
  if (text_of(class_id) != share::kDataTransferManagerClass) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = &the_factory();
  return S_OK;
}

// S_FALSE asks for the DLL to stay loaded, which keeps the static factory, its managers and the
// record pointer held by a test valid.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// The pointer is to the live record, so a test can fetch it once and watch later calls change it.
// C linkage keeps the export's name plain for a lookup by name.
extern "C" __declspec(dllexport) FakeShareRecord* velmo_fake_share_record() { return &record(); }

extern "C" __declspec(dllexport) void velmo_fake_share_raise(HWND window) { the_factory().raise(window); }
