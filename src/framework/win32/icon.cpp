#include "framework/win32/icon.h"

#include <cstdint>
#include <vector>

#include "framework/platform.h"

namespace velmo::framework::win32 {

namespace {

struct DeleteObjectOnExit {
  HGDIOBJ object;
  ~DeleteObjectOnExit() {
    if (object != nullptr) DeleteObject(object);
  }
};

constexpr WORD kDefaultIconGroup = 32512;

}  // namespace

UniqueIcon icon_from_image(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return {};
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // rows top down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  const DeleteObjectOnExit color_owner{color};
  if (color == nullptr || bits == nullptr) return {};
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    pixels[i + 0] = image.rgba[i + 2];
    pixels[i + 1] = image.rgba[i + 1];
    pixels[i + 2] = image.rgba[i + 0];
    pixels[i + 3] = image.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  const DeleteObjectOnExit mask_owner{mask};
  if (mask == nullptr) return {};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  return UniqueIcon(CreateIconIndirect(&info));
}

std::optional<RgbaImage> default_icon_image(int size) {
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDefaultIconGroup), IMAGE_ICON,
                                             size, size, LR_DEFAULTCOLOR));
  if (icon == nullptr) return std::nullopt;
  const UniqueIcon owner(icon);
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  const DeleteObjectOnExit color_owner{info.hbmColor};
  const DeleteObjectOnExit mask_owner{info.hbmMask};
  if (info.hbmColor == nullptr) return std::nullopt;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = size;
  request.bmiHeader.biHeight = -size;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), bgra.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != size) return std::nullopt;
  RgbaImage image{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), std::move(bgra)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  return image;
}

}  // namespace velmo::framework::win32

namespace velmo::framework {

std::optional<RgbaImage> platform::load_default_window_icon(std::string_view) {
  // The icon group 32512 of the executable, at the size of a window's large icon.
  return win32::default_icon_image(GetSystemMetrics(SM_CXICON));
}

}  // namespace velmo::framework
