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

class PackageOfRequest final : public ShareDataPackage {
 public:
  explicit PackageOfRequest(ComPtr<share::IDataPackage> package) : package_(std::move(package)) {}

 private:
  ShareResult<void> do_set_title(std::string title) override {
    ComPtr<share::IDataPackagePropertySet> properties;
    if (FAILED(package_->get_Properties(properties.put())) || !properties) {
      return Unexpected(ShareSheetError::request_failed);
    }
    auto text = UniqueHString::from_utf8(title);
    if (!text || FAILED(properties->put_Title(text->get()))) return Unexpected(ShareSheetError::request_failed);
    return {};
  }
  ShareResult<void> do_set_text(std::string text) override {
    auto value = UniqueHString::from_utf8(text);
    if (!value || FAILED(package_->SetText(value->get()))) return Unexpected(ShareSheetError::request_failed);
    return {};
  }

  ComPtr<share::IDataPackage> package_;
};

class DataRequestOfEvent final : public ShareDataRequest {
 public:
  explicit DataRequestOfEvent(share::IDataRequestedEventArgs* args) : args_(args) {}

 private:
  ShareResult<ShareDataPackage*> do_data() override {
    if (!package_) {
      ComPtr<share::IDataRequest> request;
      ComPtr<share::IDataPackage> package;
      if (args_ == nullptr || FAILED(args_->get_Request(request.put())) || !request ||
          FAILED(request->get_Data(package.put())) || !package) {
        return Unexpected(ShareSheetError::request_failed);
      }
      package_.emplace(std::move(package));
    }
    return &*package_;
  }

  share::IDataRequestedEventArgs* args_;
  std::optional<PackageOfRequest> package_;
};

class Win32ShareSheetManager final : public ShareSheetManager {
 public:
  explicit Win32ShareSheetManager(ComPtr<share::IDataTransferManager> manager) : manager_(std::move(manager)) {}

 private:
  ShareResult<ShareRegistrationToken> do_add_data_requested(DataRequestedHandler handler) override;
  ShareResult<void> do_remove_data_requested(ShareRegistrationToken token) override {
    if (FAILED(manager_->remove_DataRequested(EventRegistrationToken{token.value}))) {
      return Unexpected(ShareSheetError::unknown_token);
    }
    return {};
  }

  ComPtr<share::IDataTransferManager> manager_;
};

// The data-requested delegate that Windows calls: it shows the manager and the request to
// the handler through the framework's share types.
class DataRequestedDelegate final : public share::IDataRequestedHandler {
 public:
  explicit DataRequestedDelegate(DataRequestedHandler handler) : handler_(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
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
    const ULONG left = --references_;
    if (left == 0) std::unique_ptr<DataRequestedDelegate> self(this);
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(share::IDataTransferManager* sender, share::IDataRequestedEventArgs* args) override {
    std::lock_guard lock(mutex_);
    if (!handler_) return S_OK;
    std::optional<Win32ShareSheetManager> sender_manager;
    if (sender != nullptr) {
      sender->AddRef();
      sender_manager.emplace(ComPtr<share::IDataTransferManager>::adopt(sender));
    }
    DataRequestOfEvent request(args);
    auto result = handler_(sender_manager ? &*sender_manager : nullptr, request);
    return result ? S_OK : E_FAIL;
  }

 private:
  std::atomic<ULONG> references_ = 1;
  std::mutex mutex_;  // one call of the handler at a time
  DataRequestedHandler handler_;
};

ShareResult<ShareRegistrationToken> Win32ShareSheetManager::do_add_data_requested(DataRequestedHandler handler) {
  auto delegate = ComPtr<share::IDataRequestedHandler>::adopt(
      std::make_unique<DataRequestedDelegate>(std::move(handler)).release());
  EventRegistrationToken token{};
  if (FAILED(manager_->add_DataRequested(delegate.get(), &token))) return Unexpected(ShareSheetError::request_failed);
  return ShareRegistrationToken{token.value};
}

class Win32ShareSheetInterop final : public ShareSheetInterop {
 public:
  explicit Win32ShareSheetInterop(ComPtr<share::IDataTransferManagerInterop> interop) : interop_(std::move(interop)) {}

 private:
  ShareResult<std::shared_ptr<ShareSheetManager>> do_get_for_window(NativeWindow window) override {
    if (!IsWindow(hwnd_of(window))) return Unexpected(ShareSheetError::invalid_window);
    ComPtr<share::IDataTransferManager> manager;
    if (FAILED(interop_->GetForWindow(hwnd_of(window), share::kIidDataTransferManager, manager.put_void())) ||
        !manager) {
      return Unexpected(ShareSheetError::invalid_window);
    }
    return std::shared_ptr<ShareSheetManager>(std::make_shared<Win32ShareSheetManager>(std::move(manager)));
  }
  ShareResult<void> do_show_share_ui_for_window(NativeWindow window) override {
    if (!IsWindow(hwnd_of(window))) return Unexpected(ShareSheetError::invalid_window);
    if (FAILED(interop_->ShowShareUIForWindow(hwnd_of(window)))) return Unexpected(ShareSheetError::unavailable);
    return {};
  }

  ComPtr<share::IDataTransferManagerInterop> interop_;
};

}  // namespace

ShareResult<std::shared_ptr<ShareSheetInterop>> get_share_sheet_interop() {
  // The calling thread (the UI thread) has joined its apartment already.
  auto class_name = UniqueHString::from_wide(share::kDataTransferManagerClass);
  if (!class_name) return Unexpected(ShareSheetError::unavailable);
  ComPtr<share::IDataTransferManagerInterop> interop;
  if (FAILED(RoGetActivationFactory(class_name->get(), share::kIidDataTransferManagerInterop, interop.put_void())) ||
      !interop) {
    return Unexpected(ShareSheetError::unavailable);
  }
  return std::shared_ptr<ShareSheetInterop>(std::make_shared<Win32ShareSheetInterop>(std::move(interop)));
}

}  // namespace velmo::framework
