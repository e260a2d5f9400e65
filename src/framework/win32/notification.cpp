#include "framework/notification.h"

namespace velmo::framework {

// The one notification the program gives says that an update is being installed, and the
// installer's passive mode shows its own progress window for as long as it runs.
bool show_notification(std::string_view /*app_name*/, std::string_view /*app_identifier*/, std::string_view /*summary*/,
                       std::string_view /*body*/) {
  return false;
}

}  // namespace velmo::framework
