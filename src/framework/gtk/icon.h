// The application's default window icon, compiled into the program as a GResource.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

#include "framework/gtk/gobject_ptr.h"
#include "framework/image.h"

namespace velmo::framework::gtk {

// The 32x32 icon as straight RGBA; nullopt when the icon is missing or cannot be decoded.
[[nodiscard]] std::optional<RgbaImage> load_default_window_icon();

[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_from_image(const RgbaImage& image);

}  // namespace velmo::framework::gtk
