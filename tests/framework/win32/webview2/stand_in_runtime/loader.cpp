// The loader's two entry points the program calls, and the checks at unload.
#include <objbase.h>

#include "stand_in_runtime/fault.h"
#include "stand_in_runtime/objects.h"
#include "stand_in_runtime/runtime.h"
#include "stand_in_runtime/text.h"

namespace velmo::stand_in {

namespace {

// The custom schemes of the options, as the runtime reads them at creation.
std::vector<SchemeRegistration> scheme_registrations(ICoreWebView2EnvironmentOptions* options) {
  std::vector<SchemeRegistration> schemes;
  ICoreWebView2EnvironmentOptions4* with_schemes = nullptr;
  if (options == nullptr ||
      FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&with_schemes)))) {
    return schemes;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (SUCCEEDED(with_schemes->GetCustomSchemeRegistrations(&count, &list)) && list != nullptr) {
    for (UINT32 i = 0; i < count; ++i) {
      SchemeRegistration scheme;
      LPWSTR name = nullptr;
      if (SUCCEEDED(list[i]->get_SchemeName(&name))) scheme.scheme = name;
      CoTaskMemFree(name);
      UINT32 origin_count = 0;
      LPWSTR* origins = nullptr;
      if (SUCCEEDED(list[i]->GetAllowedOrigins(&origin_count, &origins)) && origins != nullptr) {
        for (UINT32 j = 0; j < origin_count; ++j) {
          scheme.allowed_origins.emplace_back(origins[j]);
          CoTaskMemFree(origins[j]);
        }
        CoTaskMemFree(origins);
      }
      std::string line = "scheme " + narrow(scheme.scheme.c_str()) + " for";
      for (const auto& origin : scheme.allowed_origins) line += " " + narrow(origin.c_str());
      say(line);
      schemes.push_back(std::move(scheme));
      list[i]->Release();
    }
    CoTaskMemFree(list);
  }
  with_schemes->Release();
  return schemes;
}

// The calling thread's apartment, said in the trace; true for a single-threaded one.
bool in_single_threaded_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT result = CoGetApartmentType(&type, &qualifier);
  if (FAILED(result)) {
    say("apartment none");
    return false;
  }
  say("apartment " + std::to_string(static_cast<int>(type)) + " qualifier " +
      std::to_string(static_cast<int>(qualifier)));
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

}  // namespace velmo::stand_in

using namespace velmo::stand_in;

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions* environment_options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  if (ui_thread() == 0) {
    set_ui_thread(GetCurrentThreadId());
    load_script();
    if (!start_loop()) return E_FAIL;
  } else if (ui_thread() != GetCurrentThreadId()) {
    fault("a second environment created on another thread");
    return RPC_E_WRONG_THREAD;
  }
  // The runtime wants a single-threaded apartment; elsewhere its completion fails.
  HRESULT result = options().environment_result;
  if (!in_single_threaded_apartment()) {
    fault("the environment is created outside a single-threaded apartment");
    result = RPC_E_CHANGED_MODE;
  }
  auto schemes = scheme_registrations(environment_options);
  handler->AddRef();
  post([handler, result, schemes = std::move(schemes)]() mutable {
    if (FAILED(result)) {
      say("environment creation fails");
      handler->Invoke(result, nullptr);
    } else {
      auto* environment = make<Environment>(std::move(schemes));
      say("environment created");
      environment->AddRef();
      handler->Invoke(S_OK, environment);
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return co_string("130.0.2849.80", version);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && ui_thread() != 0) {
    report_open_objects();
    report_referenced_objects();
    say("unloaded");
  }
  return TRUE;
}
