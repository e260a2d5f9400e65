// The Windows share sheet through RoGetActivationFactory and IDataTransferManagerInterop.
// Each share attaches its own data-requested handler to the window's DataTransferManager
// and opens the sheet; the handler supplies the strings to the first data request and
// removes itself. A share's strings wait at most kShareContentLifetime for that request.
#include "framework/share_sheet.h"

#include <roapi.h>

#include <memory>
#include <optional>
#include <utility>

#include "framework/win32/data_requested_handler.h"
#include "framework/win32/hstring.h"
#include "framework/win32/share_content.h"
#include "framework/win32/share_interfaces.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework {

namespace win32 {

namespace {

using velmo::win32::ComPtr;

// The manager and token of the most recent share whose sheet was shown, so that the next
// share can remove a handler that is still attached.
struct LastRegistration {
  ComPtr<share::IDataTransferManager> manager;
  EventRegistrationToken token{};
};

// One slot per UI thread, which alone touches it, for the life of the thread. When the
// thread ends its apartment may be gone already, and with it the right to call the
// manager: the last reference is then let go unreleased.
std::optional<LastRegistration>& last_registration() {
  thread_local struct Slot {
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (value) (void)value->manager.release();
    }
    std::optional<LastRegistration> value;
  } slot;
  return slot.value;
}

ShareResult<ComPtr<share::IDataTransferManagerInterop>> interop_factory() {
  // The calling thread (the UI thread) has joined its apartment already.
  auto class_name = UniqueHString::from_wide(share::kDataTransferManagerClass);
  if (!class_name) return Unexpected(ShareSheetError::unavailable);
  ComPtr<share::IDataTransferManagerInterop> interop;
  if (FAILED(RoGetActivationFactory(class_name->get(), share::kIidDataTransferManagerInterop, interop.put_void())) ||
      !interop) {
    return Unexpected(ShareSheetError::unavailable);
  }
  return interop;
}

}  // namespace

ShareResult<void> show_share_sheet_for(NativeWindow native, ShareData data, std::chrono::milliseconds content_lifetime,
                                       Runtime& runtime) {
  const auto window = static_cast<HWND>(native.handle);
  if (window == nullptr) return Unexpected(ShareSheetError::invalid_window);

  // A handler of the previous share that never ran would hand the old strings to this
  // sheet; it is removed before anything else, whatever happens next.
  if (auto previous = std::exchange(last_registration(), std::nullopt)) {
    (void)previous->manager->remove_DataRequested(previous->token);
  }

  auto interop = interop_factory();
  if (!interop) return Unexpected(interop.error());
  if (!IsWindow(window)) return Unexpected(ShareSheetError::invalid_window);
  ComPtr<share::IDataTransferManager> manager;
  if (FAILED((*interop)->GetForWindow(window, share::kIidDataTransferManager, manager.put_void())) || !manager) {
    return Unexpected(ShareSheetError::invalid_window);
  }

  auto title = UniqueHString::from_utf8(data.title);
  auto text = UniqueHString::from_utf8(data.text);
  if (!title || !text) return Unexpected(ShareSheetError::request_failed);
  auto content = std::make_shared<ShareContent>(SharedStrings{std::move(*title), std::move(*text)});
  auto token_slot = std::make_shared<RegistrationTokenSlot>();

  const auto handler = make_data_requested_handler(token_slot, content);
  EventRegistrationToken token{};
  if (FAILED(manager->add_DataRequested(handler.get(), &token))) return Unexpected(ShareSheetError::request_failed);
  token_slot->set(token);

  if (FAILED((*interop)->ShowShareUIForWindow(window))) {
    (void)manager->remove_DataRequested(token);
    return Unexpected(ShareSheetError::unavailable);
  }

  last_registration() = LastRegistration{std::move(manager), token};
  discard_after(runtime, content, content_lifetime);
  return {};
}

}  // namespace win32

// The system's sheet draws its own texts.
ShareResult<void> show_share_sheet(NativeWindow window, ShareData data, const ShareSheetTexts& /*texts*/,
                                   Runtime& runtime) {
  return win32::show_share_sheet_for(window, std::move(data), win32::kShareContentLifetime, runtime);
}

}  // namespace velmo::framework
