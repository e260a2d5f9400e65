#include "framework/gtk/icon.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "framework/platform.h"

namespace velmo::framework::gtk {

std::string window_icon_resource_path(std::string_view app_identifier) {
  std::string path = "/" + std::string(app_identifier);
  std::replace(path.begin(), path.end(), '.', '/');
  return path + "/icons/32x32.png";
}

std::optional<RgbaImage> load_default_window_icon(std::string_view app_identifier) {
  const std::string path = window_icon_resource_path(app_identifier);
  g_autoptr(GBytes) data = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (data == nullptr) return std::nullopt;
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data));
  auto decoded = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  if (!decoded) return std::nullopt;
  // GdkPixbuf keeps straight (not premultiplied) alpha, as RgbaImage does.
  auto rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded.get(), FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::nullopt;
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  // The stride can exceed width * 4 because of row padding, and the last row may lack that
  // padding. Copying row by row skips it and never reads past the end.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  image.rgba.resize(row_bytes * image.height);
  for (std::size_t row = 0; row < image.height; ++row) {
    std::memcpy(image.rgba.data() + row * row_bytes, pixels + row * stride, row_bytes);
  }
  return image;
}

GObjectPtr<GdkPixbuf> pixbuf_from_image(const RgbaImage& image) {
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to the copy, so `image`
  // may go after the call. The buffer must hold width * 4 * height bytes, since the stride passed
  // below assumes unpadded rows.
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  return pixbuf;
}

}  // namespace velmo::framework::gtk

namespace velmo::framework {

std::optional<RgbaImage> platform::load_default_window_icon(std::string_view app_identifier) {
  return gtk::load_default_window_icon(app_identifier);
}

}  // namespace velmo::framework
