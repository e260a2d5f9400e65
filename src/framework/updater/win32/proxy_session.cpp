#include "proxy_session.h"

#include <utility>

namespace velmo::framework::updater::win32 {

namespace {

struct GlobalDeleter {
  void operator()(void* memory) const { GlobalFree(memory); }
};
// A string that WinHTTP allocated for the caller.
using GlobalText = std::unique_ptr<wchar_t, GlobalDeleter>;

std::wstring text_of(const GlobalText& text) { return text ? std::wstring(text.get()) : std::wstring(); }

}  // namespace

Expected<ProxySession, DWORD> ProxySession::open(const std::wstring& agent, ProxyLookup lookup) {
  ProxySession made;
  if (lookup == ProxyLookup::system_first) {
    made.session_.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (made.session_) return made;
    // Before Windows 8.1 the system has no automatic proxy and refuses the access type.
    if (const DWORD error = GetLastError(); error != ERROR_INVALID_PARAMETER) return Unexpected(error);
  }
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  GlobalText pac_address, named, bypass;
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    pac_address.reset(user.lpszAutoConfigUrl);
    named.reset(user.lpszProxy);
    bypass.reset(user.lpszProxyBypass);
  }
  made.pac_address_ = text_of(pac_address);
  made.named_proxy_ = text_of(named);
  made.bypass_ = text_of(bypass);
  made.detect_ = user.fAutoDetect != FALSE;
  made.pac_ = made.detect_ || !made.pac_address_.empty();
  if (made.pac_) {
    // Each request asks the script; the session itself goes direct.
    made.session_.reset(
        WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  } else if (!made.named_proxy_.empty()) {
    made.session_.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, made.named_proxy_.c_str(),
                                    made.bypass_.empty() ? WINHTTP_NO_PROXY_BYPASS : made.bypass_.c_str(), 0));
  } else {
    // No proxy of the user's: WinHTTP's own configuration (netsh), as before.
    made.session_.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!made.session_) return Unexpected(GetLastError());
  return made;
}

void ProxySession::choose_proxy(HINTERNET request, const std::wstring& address) const {
  if (!pac_) return;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (detect_) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!pac_address_.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = pac_address_.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO chosen{};
  if (WinHttpGetProxyForUrl(session_.get(), address.c_str(), &options, &chosen)) {
    const GlobalText proxy(chosen.lpszProxy), proxy_bypass(chosen.lpszProxyBypass);
    if (chosen.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy) {
      (void)WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &chosen, sizeof chosen);
    }
    return;
  }
  if (named_proxy_.empty()) return;
  std::wstring name = named_proxy_, names_bypassed = bypass_;
  WINHTTP_PROXY_INFO fallback{WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.data(),
                              names_bypassed.empty() ? nullptr : names_bypassed.data()};
  (void)WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &fallback, sizeof fallback);
}

}  // namespace velmo::framework::updater::win32
