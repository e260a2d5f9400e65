#include "framework/gtk/tls.h"

#include <string>

#include "framework/gtk/gobject_ptr.h"
#include "velmo/build_settings.h"

namespace velmo::framework::gtk {

void trust_development_certificate(WebKitWebContext* context) {
  const std::string_view pem = build_settings::dev_trusted_cert_pem;
  if (pem.empty()) return;
  // The origin is "https://" and a host with an optional port (checked at configure time).
  std::string_view host = build_settings::device_app_origin;
  constexpr std::string_view scheme = "https://";
  if (!host.starts_with(scheme)) return;
  host.remove_prefix(scheme.size());
  host = host.substr(0, host.find(':'));
  if (host.empty()) return;
  auto certificate = GObjectPtr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_pem(std::string(pem).c_str(), static_cast<gssize>(pem.size()), nullptr));
  if (!certificate) return;
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), std::string(host).c_str());
}

}  // namespace velmo::framework::gtk
