#include "framework/win32/webview2/environment_options.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "support/win32/com_object.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

using velmo::win32::ComPtr;
using velmo::win32::to_wide;

namespace {

// A copy of `text` in memory the caller frees with CoTaskMemFree, as the webview's getters
// hand out.
HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // One unit more than the text for the terminating NUL: "app" takes (3 + 1) * 2 = 8 bytes. The
  // output is written only once the copy is complete.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

// Reference counting for the options object, which answers two interfaces; the last
// Release frees it, as COM's life cycle has it.
class RefCounted {
 protected:
  // Virtual, because release_reference deletes through this base and the derived object's members
  // must go with it.
  virtual ~RefCounted() = default;
  ULONG add_reference() { return ++references_; }
  ULONG release_reference() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one for the creator's reference, which make_environment_options passes to
  // ComPtr::adopt without another AddRef.
  std::atomic<ULONG> references_{1};
};

class SchemeRegistration final
    : public velmo::win32::ComObject<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
      : scheme_(std::move(scheme)), origins_(std::move(origins)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_string(scheme_, name); }
  // Secure, so that a page served over https can request the scheme without being stopped as mixed
  // content.
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (secure == nullptr) return E_POINTER;
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // The array and each string in it are separate allocations that the caller frees. The outputs
  // are set to zero and null first and filled in only after every copy succeeded, so a failure
  // shows no partial list.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      if (FAILED(co_string(origins_[i], &list[i]))) {
        // Undoes the copies made so far: when the third string fails, i is 2, so list[0] and
        // list[1] are freed, then the array.
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* authority) override {
    if (authority == nullptr) return E_POINTER;
    *authority = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::wstring scheme_;
  std::vector<std::wstring> origins_;
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 RefCounted {
 public:
  explicit EnvironmentOptions(ComPtr<ICoreWebView2CustomSchemeRegistration> registration)
      : registration_(std::move(registration)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The class has two IUnknown bases, one through each interface. COM compares objects by their
    // IUnknown pointer, so that question must get the same pointer every time, here the one of the
    // first interface.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions4)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    add_reference();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return co_string(L"", value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_string(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_string(VELMO_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    // The caller gets a reference of its own to release, while registration_ keeps this object's.
    // It is cloned after the allocation, so that running out of memory leaves no reference behind.
    list[0] = registration_.clone().release();
    *count = 1;
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  ComPtr<ICoreWebView2CustomSchemeRegistration> registration_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& command_scheme,
                                                                 const std::vector<std::string>& allowed_origins) {
  std::vector<std::wstring> origins;
  for (const auto& origin : allowed_origins) origins.push_back(to_wide(origin));
  auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
      new SchemeRegistration(to_wide(command_scheme), std::move(origins)));
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(registration)));
}

}  // namespace velmo::framework::win32
