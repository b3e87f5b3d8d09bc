// Icons: a 32 bpp colour image with straight alpha (what the console's PNG images give) plus an optional
// monochrome mask for images without alpha; loaded from built-in resources or files holding PNG data.
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "console/gui/base/handle_ids.h"
#include "console/gui/base/resources.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/draw/draw_target.h"

using namespace pls::gui;

namespace {

// Copies of this struct share both bitmaps, so a copy can still be drawn after its table entry is
// gone.
struct icon_object {
  std::shared_ptr<bitmap_object> colour;
  std::shared_ptr<bitmap_object> mask;  // 1 = transparent
  bool has_alpha = false;
  DWORD hot_x = 0, hot_y = 0;
};

struct icon_table {
  std::mutex lock;
  std::map<uint32_t, icon_object> icons;
};

icon_table& icons() {
  static icon_table t;
  return t;
}

// Returns a copy so that the table lock covers only the lookup; the shared pointers keep the
// pixels alive if the icon is destroyed during a draw.
std::optional<icon_object> icon_of(HICON h) {
  auto& t = icons();
  std::lock_guard g(t.lock);
  auto it = t.icons.find(id_from_handle(h));
  if (it == t.icons.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<bitmap_object> copy_of(const std::shared_ptr<bitmap_object>& b) {
  if (!b) return nullptr;
  // A DIB section's own memory may have been written directly since the last drawing call, so it
  // is read in before the pixels are copied.
  b->pull();
  auto c = make_bitmap(b->width, b->height, b->bpp);
  std::copy(b->px, b->px + static_cast<size_t>(b->width) * b->height, c->px);
  return c;
}

HICON add_icon(icon_object icon) {
  // A single pixel with a non-zero top byte makes the whole icon an alpha icon. When every top
  // byte is 0, the alpha counts as absent, not as fully transparent.
  for (int i = 0; icon.colour && i < icon.colour->width * icon.colour->height; ++i)
    if (icon.colour->px[i] >> 24) icon.has_alpha = true;
  uint32_t id = next_handle_id();
  auto& t = icons();
  std::lock_guard g(t.lock);
  t.icons.emplace(id, std::move(icon));
  return handle_from_id<HICON>(id);
}

std::optional<std::string> resource_bytes(HINSTANCE instance, LPCWSTR name, std::initializer_list<LPCWSTR> types) {
  for (LPCWSTR type : types) {
    HRSRC r = FindResourceW(instance, name, type);
    if (!r) continue;
    auto* p = static_cast<const char*>(LockResource(LoadResource(instance, r)));
    // The size is passed explicitly because PNG data contains zero bytes.
    return std::string(p, SizeofResource(instance, r));
  }
  return std::nullopt;
}

std::optional<std::string> file_bytes(LPCWSTR path) {
  std::ifstream in(pls::utf8_from_wide(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Scales a bitmap to the size asked for (0 keeps it) by nearest pixel.
HBITMAP sized(HBITMAP b, int width, int height) {
  auto src = bitmap_of(b);
  // Takes over the handle: the result is either b itself or a new bitmap with b deleted, so
  // callers go on with the result only.
  if (!src || ((width == 0 || width == src->width) && (height == 0 || height == src->height))) return b;
  width = width ? width : src->width;
  height = height ? height : src->height;
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP out = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  auto dst = bitmap_of(out);
  // Integer division picks the source pixel: from 2 to 4 wide, columns 0 to 3 read source columns
  // 0, 0, 1, 1.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dst->at(x, y) = src->at(x * src->width / width, y * src->height / height);
  DeleteObject(b);
  return out;
}

// Mixes by straight alpha, adding 127 to round to nearest, and keeps the top byte of under. Red
// 0x80FF0000 over blue 0x000000FF gives red (255 * 128 + 127) / 255 = 128 and blue (255 * 127 +
// 127) / 255 = 127, so 0x0080007F.
uint32_t blend(uint32_t over, uint32_t under) {
  uint32_t a = over >> 24;
  auto mix = [&](int shift) {
    uint32_t o = (over >> shift) & 0xFF, u = (under >> shift) & 0xFF;
    return ((o * a + u * (255 - a) + 127) / 255) << shift;
  };
  return mix(16) | mix(8) | mix(0) | (under & 0xFF000000u);
}

}  // namespace

// The icon holds copies of both bitmaps, so the caller still owns the ones it passed. The colour
// bitmap is required, the mask is optional.
HICON CreateIconIndirect(ICONINFO* info) {
  if (!info || !info->hbmColor) return nullptr;
  icon_object icon;
  icon.colour = copy_of(bitmap_of(info->hbmColor));
  icon.mask = copy_of(bitmap_of(info->hbmMask));
  if (!icon.colour) return nullptr;
  // An icon's hot spot is its centre, whatever the caller gave; the given one counts only when
  // fIcon is false.
  icon.hot_x = info->fIcon ? static_cast<DWORD>(icon.colour->width / 2) : info->xHotspot;
  icon.hot_y = info->fIcon ? static_cast<DWORD>(icon.colour->height / 2) : info->yHotspot;
  return add_icon(std::move(icon));
}

BOOL DestroyIcon(HICON icon) {
  auto& t = icons();
  std::lock_guard g(t.lock);
  return t.icons.erase(id_from_handle(icon)) ? TRUE : FALSE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* out) {
  auto i = icon_of(icon);
  if (!i || !out) return FALSE;
  out->fIcon = TRUE;
  out->xHotspot = i->hot_x;
  out->yHotspot = i->hot_y;
  // Each call adds new bitmaps to the object table, and the caller has to delete them.
  out->hbmColor = static_cast<HBITMAP>(add_object(copy_of(i->colour)));
  out->hbmMask = i->mask ? static_cast<HBITMAP>(add_object(copy_of(i->mask))) : nullptr;
  return TRUE;
}

// Draws the icon scaled to width x height (0: its own size), blending by alpha or masking.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT) {
  auto i = icon_of(icon);
  if (!i) return FALSE;
  draw_target t(hdc);
  if (!t.ok()) return FALSE;
  const auto& c = *i->colour;
  width = width ? width : c.width;
  height = height ? height : c.height;
  if (width <= 0 || height <= 0) return TRUE;
  RECT r = t.to_surface(RECT{x, y, x + width, y + height});
  t.for_each_part(r, [&](int x0, int y0, int x1, int y1) {
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        // Measured from the corner of the whole rectangle, not of the part, so an icon drawn in
        // several parts joins without a shift.
        int sx = (px - r.left) * c.width / width, sy = (py - r.top) * c.height / height;
        uint32_t src = c.px[static_cast<size_t>(sy) * c.width + sx];
        uint32_t& dst = t.bmp().at(px, py);
        // Alpha takes precedence over the mask. Without alpha, a non-zero mask pixel leaves the
        // destination as it is, and an icon with no mask is drawn opaque.
        if (i->has_alpha)
          dst = blend(src, dst);
        else if (!i->mask || !(i->mask->px[static_cast<size_t>(sy) * i->mask->width + sx] & 0xFFFFFF))
          dst = src & 0xFFFFFF;
      }
  });
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

// Images are PNG data, from the module's resources or, with LR_LOADFROMFILE, from a file.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  if (!name) return nullptr;
  std::optional<std::string> bytes;
  if (flags & LR_LOADFROMFILE)
    bytes = file_bytes(name);
  else if (type == IMAGE_BITMAP)
    bytes = resource_bytes(instance, name, {RT_BITMAP, L"PNG"});
  else
    bytes = resource_bytes(instance, name, {RT_GROUP_ICON, RT_ICON, L"PNG"});
  if (!bytes) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HBITMAP b = bitmap_from_png(*bytes);
  if (!b) return nullptr;
  // The default of 32 x 32 applies only when both sizes are 0 and never to bitmaps; without the
  // flag, 0 keeps the image's own size.
  if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP && !width && !height) width = height = 32;
  b = sized(b, width, height);
  if (type == IMAGE_BITMAP) return b;
  ICONINFO info{TRUE, 0, 0, nullptr, b};
  HICON icon = CreateIconIndirect(&info);
  // The icon has its own copy by now, so the loaded bitmap is released whether or not the icon was
  // made.
  DeleteObject(b);
  return icon;
}
