/*
 * Offers an application's data through the Windows share sheet. get_share_sheet fetches the
 * interop factory, attaching registers a delegate around the provider with the window's
 * DataTransferManager, and showing opens the sheet. When Windows then raises the data-requested
 * event, the delegate asks the provider and supply writes the answer into the request's package.
 * The registration token ties an attachment to its delegate, so detaching needs the same manager
 * and token. A provider has to be attached before the sheet is shown for its data to be offered.
 */
#include "framework/share_sheet.h"

#include <roapi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/win32/hstring.h"
#include "framework/win32/share_interfaces.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework {

namespace {

using win32::UniqueHString;
using winapi::ComPtr;
namespace share = win32::share;

HWND hwnd_of(NativeWindow window) { return static_cast<HWND>(window.handle); }

// Puts `data` into the package of the request that `args` carries: the title into its
// property set, then the text. A failure on the way leaves the rest unset.
HRESULT supply(share::IDataRequestedEventArgs* args, const ShareData& data) {
  ComPtr<share::IDataRequest> request;
  ComPtr<share::IDataPackage> package;
  // Evaluated left to right, so the request is used only once it has been obtained. The pointers
  // are tested besides the result codes, because each is dereferenced next.
  if (args == nullptr || FAILED(args->get_Request(request.put())) || !request ||
      FAILED(request->get_Data(package.put())) || !package) {
    return E_FAIL;
  }
  ComPtr<share::IDataPackagePropertySet> properties;
  if (FAILED(package->get_Properties(properties.put())) || !properties) return E_FAIL;
  auto title = UniqueHString::from_utf8(data.title);
  if (!title) return E_FAIL;
  // A refusal by Windows is passed on with its own code, while a failed string conversion becomes
  // E_FAIL.
  if (const HRESULT titled = properties->put_Title(title->get()); FAILED(titled)) return titled;
  auto text = UniqueHString::from_utf8(data.text);
  if (!text) return E_FAIL;
  return package->SetText(text->get());
}

// The data-requested delegate that Windows calls: it asks the provider for the data and
// puts it into the request's package.
class DataRequestedDelegate final : public share::IDataRequestedHandler {
 public:
  explicit DataRequestedDelegate(ShareDataProvider provider) : provider_(std::move(provider)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IAgileObject adds no methods to IUnknown, so one pointer answers for all three ids.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, share::kIidDataRequestedHandler) ||
        IsEqualGUID(riid, share::kIidAgileObject)) {
      *object = static_cast<share::IDataRequestedHandler*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Decides on the value this decrement returned. Reading references_ again could see another
    // thread's change, or an object already freed.
    const ULONG left = --references_;
    // The temporary owner deletes this object at the end of the statement; after that only the
    // local count may be touched.
    if (left == 0) std::unique_ptr<DataRequestedDelegate> self(this);
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(share::IDataTransferManager* /*sender*/,
                                   share::IDataRequestedEventArgs* args) override {
    // Held until the package is filled. The mutex is not recursive, so the provider must not cause
    // another Invoke of this delegate on its own thread.
    std::lock_guard lock(mutex_);
    if (!provider_) return S_OK;
    // The provider may detach itself meanwhile; Windows holds this delegate for the call.
    const auto data = provider_();
    // Having nothing to share is not an error: the package stays as it came.
    if (!data) return S_OK;
    return supply(args, *data);
  }

 private:
  // Starts at one for the creator, whose reference do_attach adopts without a further AddRef.
  std::atomic<ULONG> references_ = 1;
  std::mutex mutex_;  // one call of the provider at a time
  ShareDataProvider provider_;
};

// One delegate attached to a window's DataTransferManager under its token.
class Win32ShareAttachment final : public ShareAttachment {
 public:
  Win32ShareAttachment(ComPtr<share::IDataTransferManager> manager, EventRegistrationToken token)
      : manager_(std::move(manager)), token_(token) {}

 private:
  ShareResult<void> do_detach() override {
    std::lock_guard lock(mutex_);
    if (detached_) return Unexpected(ShareSheetError::not_attached);
    // The flag is set only after a successful removal, so a failed detach can be tried again,
    // while a second one after success reports not_attached.
    if (FAILED(manager_->remove_DataRequested(token_))) return Unexpected(ShareSheetError::request_failed);
    detached_ = true;
    return {};
  }

  std::mutex mutex_;
  // Kept because the token means something only to the manager that issued it.
  ComPtr<share::IDataTransferManager> manager_;
  EventRegistrationToken token_;
  bool detached_ = false;
};

class Win32ShareSheet final : public ShareSheet {
 public:
  explicit Win32ShareSheet(ComPtr<share::IDataTransferManagerInterop> interop) : interop_(std::move(interop)) {}

 private:
  ShareResult<std::shared_ptr<ShareAttachment>> do_attach(NativeWindow window, ShareDataProvider provider) override {
    if (!provider) return Unexpected(ShareSheetError::request_failed);
    // The window may still vanish after this check, so the result of GetForWindow is tested too.
    if (!IsWindow(hwnd_of(window))) return Unexpected(ShareSheetError::invalid_window);
    ComPtr<share::IDataTransferManager> manager;
    if (FAILED(interop_->GetForWindow(hwnd_of(window), share::kIidDataTransferManager, manager.put_void())) ||
        !manager) {
      return Unexpected(ShareSheetError::invalid_window);
    }
    // This reference ends with the function. The one the manager takes in add_DataRequested keeps
    // the delegate alive until the token is removed.
    auto delegate = ComPtr<share::IDataRequestedHandler>::adopt(
        std::make_unique<DataRequestedDelegate>(std::move(provider)).release());
    EventRegistrationToken token{};
    if (FAILED(manager->add_DataRequested(delegate.get(), &token))) return Unexpected(ShareSheetError::request_failed);
    return std::shared_ptr<ShareAttachment>(std::make_shared<Win32ShareAttachment>(std::move(manager), token));
  }
  ShareResult<void> do_show(NativeWindow window) override {
    // Only the window is checked, not whether a provider is attached to it.
    if (!IsWindow(hwnd_of(window))) return Unexpected(ShareSheetError::invalid_window);
    if (FAILED(interop_->ShowShareUIForWindow(hwnd_of(window)))) return Unexpected(ShareSheetError::unavailable);
    return {};
  }

  ComPtr<share::IDataTransferManagerInterop> interop_;
};

}  // namespace

ShareResult<std::shared_ptr<ShareSheet>> get_share_sheet() {
  // The calling thread (the UI thread) has joined its apartment already.
  auto class_name = UniqueHString::from_wide(share::kDataTransferManagerClass);
  if (!class_name) return Unexpected(ShareSheetError::unavailable);
  ComPtr<share::IDataTransferManagerInterop> interop;
  // Any failure here means that this system offers no share sheet to the program, and is reported
  // as unavailable.
  if (FAILED(RoGetActivationFactory(class_name->get(), share::kIidDataTransferManagerInterop, interop.put_void())) ||
      !interop) {
    return Unexpected(ShareSheetError::unavailable);
  }
  return std::shared_ptr<ShareSheet>(std::make_shared<Win32ShareSheet>(std::move(interop)));
}

}  // namespace velmo::framework
