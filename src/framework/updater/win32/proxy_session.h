// The WinHTTP session of the updater's requests, which go through the user's proxy
// configuration: the system's automatic proxy where it has one (Windows 8.1 and later:
// the user's settings, PAC scripts and detection included), otherwise the settings that
// Internet Options keep for the user.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "support/expected.h"

namespace velmo::framework::updater::win32 {

struct InternetDeleter {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

enum class ProxyLookup {
  // The system's automatic proxy, and the user's settings where the system has none.
  system_first,
  // The user's settings only (WinHttpGetIEProxyConfigForCurrentUser): a named proxy with its
  // bypass list, or a PAC script, at its address or detected, with the named proxy as its
  // fallback.
  user_settings,
};

class ProxySession {
 public:
  // The session, or the system's error code.
  [[nodiscard]] static Expected<ProxySession, DWORD> open(const std::wstring& agent, ProxyLookup lookup);

  [[nodiscard]] HINTERNET get() const { return session_.get(); }

  // For a configuration with a PAC script: sets on `request` the proxy that the script
  // names for `address` (or, where the script cannot be had, the user's named proxy). The
  // other configurations are the session's own, and leave the request as it is.
  void choose_proxy(HINTERNET request, const std::wstring& address) const;

 private:
  Internet session_;
  bool pac_ = false;
  bool detect_ = false;
  std::wstring pac_address_;
  std::wstring named_proxy_;
  std::wstring bypass_;
};

}  // namespace velmo::framework::updater::win32
