// The application's default window icon, found among the program's registered GResources
// under the application identifier's path.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/gtk/gobject_ptr.h"
#include "framework/image.h"

namespace velmo::framework::gtk {

// "/com/example/app/icons/32x32.png" for "com.example.app".
[[nodiscard]] std::string window_icon_resource_path(std::string_view app_identifier);

// The 32x32 icon as straight RGBA; nullopt when the icon is missing or cannot be decoded.
[[nodiscard]] std::optional<RgbaImage> load_default_window_icon(std::string_view app_identifier);

[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_from_image(const RgbaImage& image);

}  // namespace velmo::framework::gtk
