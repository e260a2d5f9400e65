/*
 * Builds the path of an application's data directory, or returns a message when the base or the
 * identifier is unusable; it creates nothing on disk.
 */
#include "framework/paths.h"

#include <glib.h>

namespace velmo::framework {

Expected<std::filesystem::path, std::string> local_data_dir(std::string_view app_identifier) {
  // GLib's reading of the XDG base directories: $XDG_DATA_HOME, else ~/.local/share.
  const char* data_home = g_get_user_data_dir();
  if (data_home == nullptr || data_home[0] == '\0') {
    return Unexpected(std::string("the user's data directory is not known"));
  }
  const std::filesystem::path base(data_home);
  if (!base.is_absolute()) return Unexpected("the user's data directory \"" + base.string() + "\" is not absolute");
  // The identifier must be one path component: "/etc" would replace the base, ".." would leave it,
  // and "." would name the shared base itself.
  if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos || app_identifier == "." ||
      app_identifier == "..") {
    return Unexpected("the application identifier \"" + std::string(app_identifier) + "\" is not a directory name");
  }
  return base / app_identifier;
}

}  // namespace velmo::framework
