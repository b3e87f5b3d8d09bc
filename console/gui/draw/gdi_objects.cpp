// The object table, stock objects, brushes, pens, fonts and bitmaps.
#include <algorithm>
#include <cstring>
#include <utility>

#include "console/gui/base/handle_ids.h"
#include "console/gui/draw/device_context.h"
#include "console/gui/draw/pixel_pool.h"
#include "console/gui/window/win_window.h"

namespace pls::gui {

// Built on first use, so objects can be added during static initialisation in any order.
gdi_store& gdi() {
  static gdi_store s;
  return s;
}

// The id is drawn before the lock is taken, and the payload is moved into the table. Entries
// marked stock are never erased by DeleteObject.
HANDLE add_object(gdi_payload payload, bool stock) {
  uint32_t id = next_handle_id();
  auto& s = gdi();
  std::lock_guard g(s.lock);
  s.objects.emplace(id, gdi_entry{std::move(payload), stock});
  return handle_from_id<HANDLE>(id);
}

namespace {

// Copies the payload out under the lock, so the result stays usable after the handle is deleted.
// Brushes, pens and fonts are separate copies; bitmaps, regions and DCs are shared pointers, so
// changes reach the one object. A handle of another kind gives nothing, just like an unknown one.
template <typename T>
std::optional<T> payload_of(HGDIOBJ h) {
  auto& s = gdi();
  std::lock_guard g(s.lock);
  auto it = s.objects.find(id_from_handle(h));
  if (it == s.objects.end()) return std::nullopt;
  if (auto* p = std::get_if<T>(&it->second.payload)) return *p;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<bitmap_object> bitmap_of(HGDIOBJ h) {
  return payload_of<std::shared_ptr<bitmap_object>>(h).value_or(nullptr);
}
std::optional<brush_object> brush_of(HGDIOBJ h) { return payload_of<brush_object>(h); }
std::optional<pen_object> pen_of(HGDIOBJ h) { return payload_of<pen_object>(h); }
std::optional<font_object> font_of(HGDIOBJ h) { return payload_of<font_object>(h); }
std::shared_ptr<region_object> region_of(HGDIOBJ h) {
  return payload_of<std::shared_ptr<region_object>>(h).value_or(nullptr);
}
std::shared_ptr<dc_object> dc_of(HDC h) { return payload_of<std::shared_ptr<dc_object>>(h).value_or(nullptr); }

// Pixels take 32 bits each whatever bpp says; bpp only affects conversion and reporting. Negative
// sizes become 0. Without cleared the contents are undefined, and the caller has to fill them.
std::shared_ptr<bitmap_object> make_bitmap(int width, int height, int bpp, bool cleared) {
  auto b = std::make_shared<bitmap_object>();
  b->width = std::max(width, 0);
  b->height = std::max(height, 0);
  b->bpp = bpp;
  const size_t n = static_cast<size_t>(b->width) * b->height;
  // The pool may have nothing to give, in which case a new block is allocated below.
  b->storage = shared_pixel_pool().take(n);
  if (b->storage) {
    // A pooled block still holds another bitmap's pixels.
    if (cleared) std::fill_n(b->storage.get(), n, 0u);
  } else {
    b->storage = cleared ? std::make_unique<uint32_t[]>(n) : std::make_unique_for_overwrite<uint32_t[]>(n);
  }
  b->px = b->storage.get();
  return b;
}

// The pool is told the same count make_bitmap asked for, so width and height must not change
// during a bitmap's life.
bitmap_object::~bitmap_object() {
  // A DIB section's caller holds a pointer to its pixels: kept out of the pool, a write through it after
  // the section is deleted stays a fault the memory checkers see instead of landing in another bitmap.
  if (!dib && storage) shared_pixel_pool().give(std::move(storage), static_cast<size_t>(width) * height);
}

// Brings the caller's view of a section into px before the pixels are read or drawn on. A 32-bit
// top-down section gave out px itself, so it has nothing to copy.
void bitmap_object::pull() {
  if (!user_bits || (bpp == 32 && top_down)) return;
  for (int y = 0; y < height; ++y) {
    // Bottom-up rows are stored last first: with height 4, row 0 is read from stored row 3.
    const uint8_t* row = user_bits + static_cast<size_t>(top_down ? y : height - 1 - y) * user_stride;
    if (bpp == 32) {
      std::memcpy(&at(0, y), row, 4 * static_cast<size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
      // The bit then picks one of two palette colours.
      const RGBQUAD& c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
      // Pixels are 0x00RRGGBB, so red 0x10, green 0x20 and blue 0x30 give 0x102030.
      at(x, y) = (static_cast<uint32_t>(c.rgbRed) << 16) | (c.rgbGreen << 8) | c.rgbBlue;
    }
  }
}

namespace {
// Nearest of black and white, as drawing onto a monochrome bitmap gives.
bool is_light(uint32_t p) { return ((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11 >= 128 * 100; }
}  // namespace

// The way back from px to the caller's memory, run by draw_target when a drawing call ends.
void bitmap_object::push() {
  // Monochrome pixels are forced to black or white even without a section. The weights add up to
  // 100, so grey turns light at 128; pure green scores 255 * 59 = 15045 against 12800 and is
  // light, pure red scores 7650 and is dark.
  if (bpp == 1)
    for (int i = 0; i < width * height; ++i) px[i] = is_light(px[i]) ? 0xFFFFFFu : 0u;
  if (!user_bits || (bpp == 32 && top_down)) return;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = user_bits + static_cast<size_t>(top_down ? y : height - 1 - y) * user_stride;
    if (bpp == 32) {
      std::memcpy(row, &at(0, y), 4 * static_cast<size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // For x = 10 the mask is 0x80 >> 2 = 0x20 in byte 1. Only that bit is changed, so the
      // padding at the end of a row keeps its contents.
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      if (at(x, y))
        row[x / 8] |= bit;
      else
        row[x / 8] &= static_cast<uint8_t>(~bit);
    }
  }
}

}  // namespace pls::gui

using namespace pls::gui;

namespace {

// Valid indices are 0 to 19. Those that stock() does not fill stay null, and GetStockObject
// returns them as null.
constexpr int stock_count = 20;
// Stock fonts: the user-interface font the shipped configuration resolves, and a fixed-pitch one.
constexpr const wchar_t* gui_face = L"DejaVu Sans";
constexpr const wchar_t* fixed_face = L"DejaVu Sans Mono";
// A negative height asks for the character height and a positive one for the whole cell, so this
// is not on the same scale as system_height.
constexpr LONG gui_height = -11;
constexpr LONG system_height = 16;

LOGFONTW font_with(const wchar_t* face, LONG height, LONG weight) {
  LOGFONTW f{};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = DEFAULT_CHARSET;
  // The struct starts zeroed and the last place is never written, so even a face name that is cut
  // short stays terminated.
  std::wcsncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

struct stock_table {
  HGDIOBJ objects[stock_count] = {};
  HGDIOBJ colour_brushes[31] = {};
  HBITMAP default_bitmap = nullptr;
};

// Fills the table on the first request, and everything that needs a stock handle comes through
// here. The table is never freed, so its handles stay good while the program shuts down.
stock_table& stock() {
  static stock_table* table = [] {
    auto* t = new stock_table;
    // The final true marks the entry as stock, so DeleteObject reports success and leaves it in
    // place.
    auto brush = [](UINT style, COLORREF c) { return add_object(brush_object{style, c, 0, nullptr, false}, true); };
    auto pen = [](int style, COLORREF c) { return add_object(pen_object{style, 1, c}, true); };
    auto font = [](LOGFONTW f) { return add_object(font_object{f}, true); };
    t->objects[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
    t->objects[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
    t->objects[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
    t->objects[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
    t->objects[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
    t->objects[NULL_BRUSH] = brush(BS_NULL, 0);
    t->objects[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    t->objects[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
    t->objects[NULL_PEN] = pen(PS_NULL, 0);
    t->objects[OEM_FIXED_FONT] = font(font_with(fixed_face, system_height, FW_NORMAL));
    t->objects[ANSI_FIXED_FONT] = font(font_with(fixed_face, system_height, FW_NORMAL));
    t->objects[ANSI_VAR_FONT] = font(font_with(gui_face, system_height, FW_NORMAL));
    t->objects[SYSTEM_FONT] = font(font_with(gui_face, system_height, FW_BOLD));
    t->objects[DEVICE_DEFAULT_FONT] = font(font_with(gui_face, system_height, FW_NORMAL));
    t->objects[SYSTEM_FIXED_FONT] = font(font_with(fixed_face, system_height, FW_NORMAL));
    t->objects[DEFAULT_GUI_FONT] = font(font_with(gui_face, gui_height, FW_NORMAL));
    // DC_BRUSH and DC_PEN stand for the DC's own colour, read when they are used.
    t->objects[DC_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
    t->objects[DC_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
    // Each brush takes its system colour at the moment the table is built.
    for (int i = 0; i < 31; ++i) t->colour_brushes[i] = brush(BS_SOLID, GetSysColor(i));
    auto one_pixel = make_bitmap(1, 1, 1);
    // Makes note_selected skip this bitmap, so any number of memory DCs can hold it at once.
    one_pixel->shared_default = true;
    t->default_bitmap = static_cast<HBITMAP>(add_object(std::move(one_pixel), true));
    return t;
  }();
  return *table;
}

}  // namespace

namespace pls::gui {
HBITMAP default_bitmap() { return stock().default_bitmap; }
// Compares handles, not colours: an ordinary white brush keeps its own colour, while this one
// takes the DC's.
bool is_dc_brush(HGDIOBJ h) { return h == stock().objects[DC_BRUSH]; }
bool is_dc_pen(HGDIOBJ h) { return h == stock().objects[DC_PEN]; }
}  // namespace pls::gui

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= stock_count) return nullptr;
  return stock().objects[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 31) return nullptr;
  return static_cast<HBRUSH>(stock().colour_brushes[index]);
}

// Removes an object's table entry. TRUE means the handle was stock or has been erased; FALSE means
// it was unknown, a DC, or a bitmap in use.
BOOL DeleteObject(HGDIOBJ object) {
  auto& s = gdi();
  std::lock_guard g(s.lock);
  auto it = s.objects.find(id_from_handle(object));
  if (it == s.objects.end()) return FALSE;
  if (it->second.stock) return TRUE;  // stock objects stay; deleting them is harmless
  // A DC has to go through DeleteDC, which first releases the bitmaps it holds.
  if (std::holds_alternative<std::shared_ptr<dc_object>>(it->second.payload)) return FALSE;
  if (auto* b = std::get_if<std::shared_ptr<bitmap_object>>(&it->second.payload); b && (*b)->selected_in)
    return FALSE;  // still selected into a DC
  // Calls that already hold a bitmap or region keep it until they finish. Brushes and pens are
  // erased even while selected: brush_source then gives a null source and pen() its black default.
  s.objects.erase(it);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  auto& s = gdi();
  std::lock_guard g(s.lock);
  auto it = s.objects.find(id_from_handle(object));
  if (it == s.objects.end()) return 0;
  constexpr DWORD kinds[] = {OBJ_BITMAP, OBJ_BRUSH, OBJ_PEN, OBJ_FONT, OBJ_REGION, OBJ_MEMDC};
  // Indexed by the variant's alternative, so this list must stay in the order of the types in
  // gdi_payload.
  DWORD kind = kinds[it->second.payload.index()];
  // Both kinds of DC share one alternative, and the memory flag tells them apart.
  if (kind == OBJ_MEMDC && !std::get<std::shared_ptr<dc_object>>(it->second.payload)->memory) kind = OBJ_DC;
  return kind;
}

// Returns the number of bytes written, or 0 for an unknown handle or a buffer that is too small.
// Each kind of object is tried in turn, and at most one lookup can succeed.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  if (auto b = bitmap_of(object)) {
    // A section fills the larger struct only when the buffer has room for it; with a smaller one
    // it is described as a plain bitmap below.
    if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
      DIBSECTION ds{};
      ds.dsBm = BITMAP{0,
                       b->width,
                       b->height,
                       b->bpp == 1 ? ((b->width + 31) / 32) * 4 : b->width * 4,
                       1,
                       static_cast<WORD>(b->bpp),
                       b->user_bits ? b->user_bits : reinterpret_cast<uint8_t*>(b->px)};
      ds.dsBmih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                   b->width,
                                   b->top_down ? -b->height : b->height,
                                   1,
                                   static_cast<WORD>(b->bpp),
                                   BI_RGB,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0};
      std::memcpy(out, &ds, sizeof ds);
      return sizeof ds;
    }
    // A null buffer asks how much room is needed.
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    // Rows of a 1-bit bitmap are counted in whole 16-bit words here: 17 pixels give (32 / 16) * 2
    // = 4 bytes. The section form above uses 32-bit units instead.
    BITMAP bm{0,         b->width,
              b->height, b->bpp == 1 ? ((b->width + 15) / 16) * 2 : b->width * 4,
              1,         static_cast<WORD>(b->bpp),
              nullptr};
    // Only a section exposes its pixels; for other bitmaps the pointer stays null.
    if (b->dib) bm.bmBits = b->user_bits ? b->user_bits : reinterpret_cast<uint8_t*>(b->px);
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  if (auto br = brush_of(object)) {
    if (!out) return sizeof(LOGBRUSH);
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    // The last field is the hatch number, so it is 0 for solid and pattern brushes; the pattern's
    // bitmap handle is not reported.
    LOGBRUSH lb{br->style, br->colour, static_cast<ULONG_PTR>(br->hatch)};
    std::memcpy(out, &lb, sizeof lb);
    return sizeof lb;
  }
  if (auto p = pen_of(object)) {
    if (!out) return sizeof(LOGPEN);
    if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
    LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->colour};
    std::memcpy(out, &lp, sizeof lp);
    return sizeof lp;
  }
  if (auto f = font_of(object)) {
    if (!out) return sizeof(LOGFONTW);
    // Unlike the other kinds, a font may be copied in part: a short buffer gets the leading bytes
    // and the result says how many.
    int n = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
    std::memcpy(out, &f->logfont, static_cast<size_t>(n));
    return n;
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return static_cast<HBRUSH>(add_object(brush_object{BS_SOLID, colour & 0xFFFFFF, 0, nullptr, false}));
}

// The brush gets its own copy of the pixels, so the bitmap can be redrawn or deleted afterwards.
// Empty bitmaps are refused, since brush_source tiles by remainder and a zero size would divide by
// zero.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto b = bitmap_of(bitmap);
  if (!b || b->width == 0 || b->height == 0) return nullptr;
  // Picks up what the program has written to a section's memory since it was last used.
  b->pull();
  auto copy = make_bitmap(b->width, b->height, b->bpp);
  std::memcpy(copy->px, b->px, sizeof(uint32_t) * b->width * b->height);
  // The last field marks a monochrome pattern, whose two colours come from the DC's text and
  // background colours when it is painted.
  return static_cast<HBRUSH>(add_object(brush_object{BS_PATTERN, 0, 0, copy, b->bpp == 1}));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  return static_cast<HBRUSH>(add_object(brush_object{BS_HATCHED, colour & 0xFFFFFF, hatch, nullptr, false}));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    // Returns the shared stock brush and makes no new object; deleting it has no effect.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    // For a pattern, lbHatch carries the bitmap handle.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  }
  return nullptr;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Keeps only the line style; end cap and join bits are dropped.
  int kind = style & PS_STYLE_MASK;
  if (kind > PS_ALTERNATE || kind == 7) return nullptr;
  // Styled pens are one pixel wide, as cosmetic pens are.
  if (kind != PS_SOLID && kind != PS_INSIDEFRAME && kind != PS_NULL) width = 1;
  // Width 0 becomes 1, so a pen is at least one pixel wide.
  return static_cast<HPEN>(add_object(pen_object{kind, std::max(width, 1), colour & 0xFFFFFF}));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  // Only x of the width point is used.
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  font_object f{*font};
  // The caller's name may fill the whole array, so the copy is cut to make sure it ends.
  f.logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(add_object(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW f{height,
             width,
             escapement,
             orientation,
             weight,
             static_cast<BYTE>(italic),
             static_cast<BYTE>(underline),
             static_cast<BYTE>(strike_out),
             static_cast<BYTE>(charset),
             static_cast<BYTE>(out_precision),
             static_cast<BYTE>(clip_precision),
             static_cast<BYTE>(quality),
             static_cast<BYTE>(pitch_and_family),
             {}};
  // With no face given, the name stays empty from the initialiser above.
  if (face) std::wcsncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&f);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  // Zero width or height passes and gives a bitmap without pixels. Depths other than 1 and 32 are
  // refused.
  if (width < 0 || height < 0 || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Given 32-bit pixels, every one is written below.
  auto b = make_bitmap(width, height, static_cast<int>(bits_per_pixel), !bits || bits_per_pixel != 32);
  if (bits) {
    auto* src = static_cast<const uint8_t*>(bits);
    if (bits_per_pixel == 32) {
      std::memcpy(b->px, src, sizeof(uint32_t) * width * height);
    } else {
      // For width 20, (35 / 16) * 2 = 4 bytes. Set bits become white and clear bits black, as push
      // leaves monochrome pixels.
      int stride = ((width + 15) / 16) * 2;  // device-dependent rows are word aligned
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b->at(x, y) = ((src[y * stride + x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFu : 0u;
    }
  }
  return static_cast<HBITMAP>(add_object(b));
}

// Makes a bitmap whose pixels the program can write directly. A 32-bit top-down section hands out
// px itself; other layouts get a separate buffer that pull and push convert at the edges of each
// use.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so the caller finds null after any of the failures below.
  if (bits) *bits = nullptr;
  if (!info || section || usage != DIB_RGB_COLORS) return nullptr;
  const auto& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || (h.biBitCount != 1 && h.biBitCount != 32) ||
      h.biCompression != BI_RGB)
    return nullptr;
  // A negative height means the top row comes first; the sign is kept in top_down and the size is
  // made positive.
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Multiplied in 64 bits so the check itself cannot overflow. 16384 x 16384 is exactly the limit
  // and still passes.
  if (static_cast<int64_t>(width) * height > (int64_t{1} << 28)) return nullptr;
  auto b = make_bitmap(width, height, h.biBitCount);
  b->dib = true;
  b->top_down = h.biHeight < 0;
  if (h.biBitCount == 32 && b->top_down) {
    if (bits) *bits = b->px;
  } else {
    // Section rows are padded to 32 bits: 33 one-bit pixels take (64 / 32) * 4 = 8 bytes.
    b->user_stride = h.biBitCount == 32 ? width * 4 : ((width + 31) / 32) * 4;
    b->user_storage.assign(static_cast<size_t>(b->user_stride) * height, 0);
    b->user_bits = b->user_storage.data();
    if (h.biBitCount == 1) {
      b->palette[0] = info->bmiColors[0];
      // The struct declares one colour, but a 1-bit section needs two, so the caller must have the
      // second right after it.
      b->palette[1] = (&info->bmiColors[0])[1];
    }
    // Fills px from the zeroed buffer, so a 1-bit section starts out in its first palette colour
    // and not simply black.
    b->pull();
    if (bits) *bits = b->user_bits;
  }
  return static_cast<HBITMAP>(add_object(b));
}

// Nothing is queued: draw_target writes back at the end of each call, so there is nothing to wait
// for.
BOOL GdiFlush() { return TRUE; }
