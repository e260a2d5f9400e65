// A short desktop notification, for news the user should get without a window to show it in.
#pragma once

#include <string_view>

namespace velmo::framework {

// Hands a notification with `summary` and `body` to the desktop for the application
// `app_name` (the name it is sent under) and `app_identifier` (the desktop entry's id,
// whose icon and name the desktop may show), and
// returns once the desktop has taken it or refused it, so a program that ends right after
// still gets it shown; true when the desktop took it. Any thread. Where the system's own
// progress display already tells the user (Windows' installer), it shows nothing.
bool show_notification(std::string_view app_name, std::string_view app_identifier, std::string_view summary,
                       std::string_view body);

}  // namespace velmo::framework
