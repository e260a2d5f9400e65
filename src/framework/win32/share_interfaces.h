// The Windows Runtime share interfaces that the share sheet uses, declared here because
// the MinGW-w64 headers have none of them. A COM call goes through the vtable, so every
// interface lists all of its methods in the order of the Windows metadata, after those of
// its base (IUnknown: QueryInterface, AddRef, Release; IInspectable adds GetIids,
// GetRuntimeClassName, GetTrustLevel). Parameters of methods this program never calls
// are typed loosely (void*), which leaves the layout unchanged.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

#include <cstdint>

namespace velmo::framework::win32::share {

// The runtime class whose activation factory gives the interop interface.
inline constexpr wchar_t kDataTransferManagerClass[] = L"Windows.ApplicationModel.DataTransfer.DataTransferManager";

// Asked of the class's activation factory, which implements the interop interface itself; no
// manager object is needed to reach it.
inline constexpr GUID kIidDataTransferManagerInterop = {
    0x3A3DCD6C, 0x3EAB, 0x43DC, {0xBC, 0xDE, 0x45, 0x67, 0x1C, 0xE8, 0x00, 0xC8}};
// Passed to GetForWindow to say which interface the untyped result must be. It has to match the
// vtable declared below, or later calls would land in the wrong slots.
inline constexpr GUID kIidDataTransferManager = {
    0xA5CAEE9B, 0x8708, 0x49D1, {0x8D, 0x36, 0x67, 0xD2, 0x5A, 0x8D, 0xA0, 0x0C}};
// TypedEventHandler<DataTransferManager, DataRequestedEventArgs>.
inline constexpr GUID kIidDataRequestedHandler = {
    0xEC6F9CC8, 0x46D0, 0x5E0E, {0xB4, 0xD2, 0x7D, 0x77, 0x73, 0xAE, 0x37, 0xA0}};
inline constexpr GUID kIidDataRequestedEventArgs = {
    0xCB8BA807, 0x6AC5, 0x43C9, {0x8A, 0xC5, 0x9B, 0xA2, 0x32, 0x16, 0x31, 0x82}};
inline constexpr GUID kIidDataRequest = {0x4341AE3B, 0xFC12, 0x4E53, {0x8C, 0x02, 0xAC, 0x71, 0x4C, 0x41, 0x5A, 0x27}};
inline constexpr GUID kIidDataPackage = {0x61EBF5C7, 0xEFEA, 0x4346, {0x95, 0x54, 0x98, 0x1D, 0x7E, 0x19, 0x8F, 0xFE}};
inline constexpr GUID kIidDataPackagePropertySet = {
    0xCD1C93EB, 0x4C4C, 0x443A, {0xA8, 0xD3, 0xF5, 0xC2, 0x41, 0xE9, 0x16, 0x89}};
inline constexpr GUID kIidDataRequestDeferral = {
    0x6DC4B89F, 0x0386, 0x4263, {0x87, 0xC1, 0xED, 0x7D, 0xCE, 0x30, 0x89, 0x0E}};
// IAgileObject: a delegate may be called from any thread.
inline constexpr GUID kIidAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// Declared ahead because the manager's methods take a handler, while the handler's Invoke takes
// the manager and the arguments.
struct IDataRequestedHandler;
struct IDataRequestedEventArgs;

// Derives from IUnknown alone, so GetForWindow sits in slot 3, right after Release. With
// IInspectable as its base the call would go to slot 6.
struct IDataTransferManagerInterop : IUnknown {
  // The result carries a reference that the caller must release.
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND app_window, REFIID riid, void** data_transfer_manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowShareUIForWindow(HWND app_window) = 0;
};

// IInspectable fills slots 0 to 5, so add_DataRequested is slot 6 and remove_DataRequested slot 7.
struct IDataTransferManager : IInspectable {
  // The event source takes its own reference to the handler. The token written here is what
  // removes the handler later, so the caller has to keep it.
  virtual HRESULT STDMETHODCALLTYPE add_DataRequested(IDataRequestedHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  // The token goes by value: it is a struct around one 64-bit integer.
  virtual HRESULT STDMETHODCALLTYPE remove_DataRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_TargetApplicationChosen(void* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_TargetApplicationChosen(EventRegistrationToken token) = 0;
};

// The delegate: an IUnknown with Invoke.
struct IDataRequestedHandler : IUnknown {
  // Slot 3, because Windows Runtime delegates lack the three IInspectable methods. Both pointers
  // are borrowed for the length of the call; a handler that keeps one needs its own reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IDataTransferManager* sender, IDataRequestedEventArgs* args) = 0;
};

struct IDataPackagePropertySet : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  // Slot 7, as the getter before it takes slot 6. The caller still owns the string it passes and
  // frees it afterwards.
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Description(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Description(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(void* value) = 0;
  // The file types are a collection filled in place, so no setter follows. Adding one for symmetry
  // would push get_ApplicationName from slot 13 to 14 and shift the rest with it.
  virtual HRESULT STDMETHODCALLTYPE get_FileTypes(void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ApplicationName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ApplicationName(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ApplicationListingUri(void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ApplicationListingUri(void* value) = 0;
};

struct IDataPackage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetView(void** result) = 0;
  // The property set belongs to the package, so a title put into it needs no writing back.
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IDataPackagePropertySet** value) = 0;
  // The operation is a 32-bit enumeration, so an integer of that width fits both the getter and
  // the setter.
  virtual HRESULT STDMETHODCALLTYPE get_RequestedOperation(std::int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RequestedOperation(std::int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_OperationCompleted(void* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_OperationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(void* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(HSTRING format_id, IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDataProvider(HSTRING format_id, void* delay_renderer) = 0;
  // Slot 16: the six base methods and the ten declared above come first. Dropping one of those
  // ten, though uncalled, would send the text to another method.
  virtual HRESULT STDMETHODCALLTYPE SetText(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUri(void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHtmlFormat(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceMap(void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRtf(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBitmap(void* value) = 0;
  // This and the next method are overloads of one runtime method. Distinct names keep them in the
  // declared order, since a compiler may arrange overloads differently in the vtable.
  virtual HRESULT STDMETHODCALLTYPE SetStorageItemsReadOnly(void* value) = 0;
  // The flag is the one-byte boolean, not the four-byte BOOL.
  virtual HRESULT STDMETHODCALLTYPE SetStorageItems(void* value, boolean read_only) = 0;
};

struct IDataRequest : IInspectable {
  // Hands out the request's own package with a reference for the caller; filling that package is
  // enough, without put_Data.
  virtual HRESULT STDMETHODCALLTYPE get_Data(IDataPackage** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Data(IDataPackage* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Deadline(std::int64_t* value) = 0;  // a DateTime
  virtual HRESULT STDMETHODCALLTYPE FailWithDisplayText(HSTRING value) = 0;
  // A deferral lets the data arrive after Invoke has returned. The share sheet's handler fills the
  // package before returning and so needs none.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(void** result) = 0;
};

struct IDataRequestedEventArgs : IInspectable {
  // Slot 6, the first after the IInspectable methods; the request comes with a reference for the
  // caller.
  virtual HRESULT STDMETHODCALLTYPE get_Request(IDataRequest** value) = 0;
};

}  // namespace velmo::framework::win32::share
