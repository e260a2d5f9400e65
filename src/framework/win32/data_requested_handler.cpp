#include "framework/win32/data_requested_handler.h"

#include <utility>

#include "support/win32/com_object.h"

namespace velmo::framework::win32 {

namespace {

using velmo::win32::ComPtr;

// The failure of a getter: its own, or E_FAIL when it succeeded without giving anything.
HRESULT failure_of(HRESULT result) { return FAILED(result) ? result : E_FAIL; }

// Puts `strings` into the package of the request that `args` carries: the title into its
// property set, then the text. A failure on the way leaves the rest unset.
HRESULT supply(share::IDataRequestedEventArgs* args, const SharedStrings& strings) {
  if (args == nullptr) return E_POINTER;
  ComPtr<share::IDataRequest> request;
  if (const HRESULT got = args->get_Request(request.put()); FAILED(got) || !request) return failure_of(got);
  ComPtr<share::IDataPackage> package;
  if (const HRESULT got = request->get_Data(package.put()); FAILED(got) || !package) return failure_of(got);
  ComPtr<share::IDataPackagePropertySet> properties;
  if (const HRESULT got = package->get_Properties(properties.put()); FAILED(got) || !properties) {
    return failure_of(got);
  }
  if (const HRESULT titled = properties->put_Title(strings.title.get()); FAILED(titled)) return titled;
  return package->SetText(strings.text.get());
}

// Agile (IAgileObject): the share broker may call it from any apartment, without a proxy.
class DataRequestedHandler final
    : public velmo::win32::ComObject<share::IDataRequestedHandler, share::kIidDataRequestedHandler,
                                     share::kIidAgileObject> {
 public:
  DataRequestedHandler(std::shared_ptr<const RegistrationTokenSlot> token, std::shared_ptr<ShareContent> content)
      : token_(std::move(token)), content_(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE Invoke(share::IDataTransferManager* sender, share::IDataRequestedEventArgs* args) override {
    // Removing itself first keeps the handler to one run per share; a failure changes
    // nothing here, since the taken strings already make a second run supply nothing.
    if (const auto token = token_->get(); token && sender != nullptr) (void)sender->remove_DataRequested(*token);
    const std::optional<SharedStrings> strings = content_->take();
    if (!strings) return S_OK;
    return supply(args, *strings);
  }

 private:
  std::shared_ptr<const RegistrationTokenSlot> token_;
  std::shared_ptr<ShareContent> content_;
};

}  // namespace

void RegistrationTokenSlot::set(EventRegistrationToken token) {
  std::lock_guard lock(mutex_);
  if (!token_) token_ = token;
}

std::optional<EventRegistrationToken> RegistrationTokenSlot::get() const {
  std::lock_guard lock(mutex_);
  return token_;
}

ComPtr<share::IDataRequestedHandler> make_data_requested_handler(std::shared_ptr<const RegistrationTokenSlot> token,
                                                                 std::shared_ptr<ShareContent> content) {
  return ComPtr<share::IDataRequestedHandler>::adopt(
      std::make_unique<DataRequestedHandler>(std::move(token), std::move(content)).release());
}

}  // namespace velmo::framework::win32
