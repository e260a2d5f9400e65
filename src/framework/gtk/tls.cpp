#include "framework/gtk/tls.h"

#include <string>

#include "framework/gtk/gobject_ptr.h"

namespace velmo::framework::gtk {

void trust_certificate_for_host(WebKitWebContext* context, const TrustedCertificate& trusted) {
  const std::string& pem = trusted.pem;
  if (pem.empty()) return;
  // The origin is "https://" and a host with an optional port.
  std::string_view host = trusted.origin;
  constexpr std::string_view kScheme = "https://";
  if (!host.starts_with(kScheme)) return;
  host.remove_prefix(kScheme.size());
  host = host.substr(0, host.find(':'));
  if (host.empty()) return;
  auto certificate = GObjectPtr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), nullptr));
  if (!certificate) return;
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), std::string(host).c_str());
}

}  // namespace velmo::framework::gtk
