#include "framework/gtk/icon.h"

#include <gio/gio.h>

#include <cstring>

extern "C" GResource* velmo_icons_get_resource(void);

namespace velmo::framework::gtk {

namespace {
constexpr const char* icon_path = "/com/velmo/desktop/icons/32x32.png";
}  // namespace

std::optional<RgbaImage> load_default_window_icon() {
  g_autoptr(GBytes) data =
      g_resource_lookup_data(velmo_icons_get_resource(), icon_path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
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
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  return pixbuf;
}

}  // namespace velmo::framework::gtk
