// Creating DCs, selecting objects, colours, modes and origins.
#include "console/gui/draw/device_context.h"

#include <utility>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/win_window.h"

namespace pls::gui {

// Defined in gdi_objects.cpp beside the stock table; declared here because fresh_state needs it.
HBITMAP default_bitmap();

namespace {

// A bitmap's record of the DC it is selected into (the shared default bitmap keeps none).
void note_selected(HBITMAP bitmap, HDC hdc) {
  // selected_in is what makes DeleteObject refuse a bitmap in use and SelectObject refuse it to a
  // second DC.
  if (auto b = bitmap_of(bitmap); b && !b->shared_default) b->selected_in = hdc;
}
void note_deselected(HBITMAP bitmap, HDC hdc) {
  // Clears the record only if this DC holds it, so a stale handle in a saved state cannot release
  // a bitmap that another DC has since taken.
  if (auto b = bitmap_of(bitmap); b && b->selected_in == hdc) b->selected_in = nullptr;
}

constexpr int screen_dpi = 96;
// Screen size as the window layer's metrics give it.
int screen_width() { return GetSystemMetrics(SM_CXSCREEN); }
int screen_height() { return GetSystemMetrics(SM_CYSCREEN); }

std::shared_ptr<bitmap_object> screen_surface() {
  // Made on the first call with the metrics of that moment; every later call shares the same
  // surface.
  static std::shared_ptr<bitmap_object> s = make_bitmap(screen_width(), screen_height(), 32);
  return s;
}

// Fields not set here keep the defaults in dc_state. The handles are stock objects, so a new DC
// has something of each kind selected and owns none of it.
dc_state fresh_state() {
  dc_state s;
  s.bitmap = default_bitmap();
  s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  return s;
}

// Whether a driver name is the display's, in any case.
bool names_display(const wchar_t* name) {
  const wchar_t* display = L"DISPLAY";
  // Each lower-case letter is folded before comparing: 'd' - 32 equals 'D'. A name that is too
  // short fails at its terminator, before anything beyond it is read.
  for (; *display; ++name, ++display)
    if (*name != *display && !(*name >= L'a' && *name <= L'z' && *name - (L'a' - L'A') == *display)) return false;
  // Rejects longer names that merely start with the display's, such as DISPLAY1.
  return *name == L'\0';
}

HDC add_dc(std::shared_ptr<dc_object> dc) {
  HDC h = static_cast<HDC>(add_object(dc));
  // The handle is known only once the object is in the table. The table shares this same object,
  // so the write is seen through dc_of as well.
  dc->handle = h;
  return h;
}

}  // namespace

std::shared_ptr<bitmap_object> dc_surface(dc_object& dc) {
  // A memory DC has neither a surface nor the display flag, so it gets null here.
  if (!dc.surface && dc.display) dc.surface = screen_surface();
  return dc.surface;
}

HDC create_surface_dc(std::shared_ptr<bitmap_object> surface, POINT offset, region_ptr visible) {
  auto dc = std::make_shared<dc_object>();
  // With memory off, draw_target takes its pixels from surface and ignores the selected bitmap.
  dc->memory = false;
  dc->state = fresh_state();
  dc->surface = std::move(surface);
  dc->offset = offset;
  dc->visible = std::move(visible);
  return add_dc(dc);
}

}  // namespace pls::gui

using namespace pls::gui;

// The argument is not used. The new DC starts with the shared 1 x 1 monochrome bitmap, so until
// another is selected, CreateCompatibleBitmap on it gives a 1-bit bitmap.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<dc_object>();
  dc->state = fresh_state();
  HDC h = add_dc(dc);
  note_selected(dc->state.bitmap, h);
  return h;
}

// Only the display exists.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  // The device name counts only when driver is null. With both null the empty name fails the
  // comparison and no DC is made.
  if (!names_display(driver ? driver : (device ? device : L""))) return nullptr;
  // Display DCs are mostly made to make compatible bitmaps and DCs: the screen-sized surface is made
  // only when one is drawn on.
  auto dc = std::make_shared<dc_object>();
  dc->memory = false;
  dc->display = true;
  dc->state = fresh_state();
  return add_dc(dc);
}

BOOL DeleteDC(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  // Bitmaps are released before the lock is taken, because bitmap_of takes the same lock for each
  // lookup.
  if (dc->memory) note_deselected(dc->state.bitmap, hdc);
  // Saved states may name other bitmaps; note_deselected leaves alone those that this DC no longer
  // holds.
  for (auto& s : dc->saved) note_deselected(s.bitmap, hdc);
  auto& s = gdi();
  std::lock_guard g(s.lock);
  // The local dc still holds a reference, so the object outlives this erase and is let go only
  // after the guard has released the lock.
  s.objects.erase(id_from_handle(hdc));
  return TRUE;
}

namespace {

// The pixel depth of a bitmap made for `dc`: that of the bitmap a memory DC holds, else the screen's.
int compatible_bpp(const dc_object& dc) {
  if (dc.memory)
    if (auto b = bitmap_of(dc.state.bitmap)) return b->bpp;
  return 32;
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  // With no source bits, CreateBitmap clears the pixels to zero.
  return CreateBitmap(width, height, 1, static_cast<UINT>(compatible_bpp(*dc)), nullptr);
}

// Like CreateCompatibleBitmap but without clearing: the pixels may hold leftovers from the pool,
// so the caller must write each one before reading it.
HBITMAP CreateScratchBitmap(HDC hdc, int width, int height) {
  auto dc = dc_of(hdc);
  if (!dc || width < 0 || height < 0) return nullptr;
  return static_cast<HBITMAP>(add_object(make_bitmap(width, height, compatible_bpp(*dc), false)));
}

// Returns the handle that was selected before, so the caller can put it back. Null means nothing
// changed: an unknown DC, an unknown object or one that cannot be selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  auto& st = dc->state;
  switch (GetObjectType(object)) {
    case OBJ_BRUSH: return std::exchange(st.brush, static_cast<HBRUSH>(object));
    case OBJ_PEN: return std::exchange(st.pen, static_cast<HPEN>(object));
    case OBJ_FONT: return std::exchange(st.font, static_cast<HFONT>(object));
    case OBJ_REGION:
      // For a region the result is SelectClipRgn's integer code cast to a handle, not a previous
      // object, so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case OBJ_BITMAP: {
      // A surface DC draws into a surface it was given, so no bitmap can replace it.
      if (!dc->memory) return nullptr;
      auto b = bitmap_of(object);
      if (b->selected_in && b->selected_in != hdc) return nullptr;  // one DC at a time
      // The old bitmap is released first. When the same bitmap is selected again, the other order
      // would wipe the record just written.
      note_deselected(st.bitmap, hdc);
      note_selected(static_cast<HBITMAP>(object), hdc);
      // The clip does not carry over to another bitmap: drawing reaches all of the new one until a
      // clip is set again.
      st.clip = region_ptr();
      return std::exchange(st.bitmap, static_cast<HBITMAP>(object));
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_PEN: return dc->state.pen;
    case OBJ_FONT: return dc->state.font;
    case OBJ_BITMAP: return dc->state.bitmap;
  }
  return nullptr;
}

int SaveDC(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  // Copies the whole state, clip included. The result is the new depth, which is also the level
  // RestoreDC accepts for this save.
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

// A positive level restores that save; a negative one counts back from the latest.
BOOL RestoreDC(HDC hdc, int saved) {
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // With three saves, -1 gives 3 + 1 - 1 = 3, the latest, and -3 gives 1, the oldest. Both 0 and
  // -4 come out as 0 and are refused below.
  int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return FALSE;
  HBITMAP before = dc->state.bitmap;
  dc->state = dc->saved[static_cast<size_t>(level - 1)];
  // Drops the restored save and those above it: restoring level 2 of 3 leaves one. The state has
  // to be copied out before this.
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Moves the selection record along with the bitmap, so that the one put aside can be deleted or
  // selected elsewhere.
  if (before != dc->state.bitmap) {
    note_deselected(before, hdc);
    note_selected(dc->state.bitmap, hdc);
  }
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  switch (index) {
    case HORZRES:
      // A memory DC reports the size of its bitmap, or 0 if the handle no longer resolves, while a
      // surface DC reports the screen's.
      return dc->memory ? (bitmap_of(dc->state.bitmap) ? bitmap_of(dc->state.bitmap)->width : 0) : screen_width();
    case VERTRES:
      return dc->memory ? (bitmap_of(dc->state.bitmap) ? bitmap_of(dc->state.bitmap)->height : 0) : screen_height();
    case BITSPIXEL: return dc->memory && bitmap_of(dc->state.bitmap) ? bitmap_of(dc->state.bitmap)->bpp : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmaps over 64 KB, stretchblt
    case LOGPIXELSX:
    // Programs turn point sizes into pixels with this: 9 points are 9 * 96 / 72 = 12 pixels.
    case LOGPIXELSY: return screen_dpi;
  }
  return 0;
}

namespace {
// The member pointer picks the field, so the setters below share one lookup. Returns the old
// value, or failed when hdc is not a DC.
template <typename T>
T swap_field(HDC hdc, T dc_state::*field, T value, T failed) {
  auto dc = dc_of(hdc);
  if (!dc) return failed;
  return std::exchange(dc->state.*field, value);
}
template <typename T>
T read_field(HDC hdc, T dc_state::*field, T failed) {
  auto dc = dc_of(hdc);
  return dc ? dc->state.*field : failed;
}
bool swap_point(HDC hdc, POINT dc_state::*field, POINT value, POINT* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  // The old point is stored before the new one is written. On an unknown DC *old is left
  // untouched.
  if (old) *old = dc->state.*field;
  dc->state.*field = value;
  return true;
}
}  // namespace

// The mask drops the top byte, so 0x02102030 is kept as 0x102030. A stored colour can therefore
// never equal CLR_INVALID, which leaves that value to mean failure.
COLORREF SetTextColor(HDC hdc, COLORREF c) { return swap_field(hdc, &dc_state::text, c & 0xFFFFFF, CLR_INVALID); }
COLORREF GetTextColor(HDC hdc) { return read_field(hdc, &dc_state::text, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return swap_field(hdc, &dc_state::bk, c & 0xFFFFFF, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return read_field(hdc, &dc_state::bk, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
  // Unknown modes change nothing and return 0, which is not a valid mode.
  return mode == TRANSPARENT || mode == OPAQUE ? swap_field(hdc, &dc_state::bk_mode, mode, 0) : 0;
}
int GetBkMode(HDC hdc) { return read_field(hdc, &dc_state::bk_mode, 0); }
int SetROP2(HDC hdc, int mode) { return mode >= 1 && mode <= 16 ? swap_field(hdc, &dc_state::rop2, mode, 0) : 0; }
int SetStretchBltMode(HDC hdc, int mode) { return swap_field(hdc, &dc_state::stretch_mode, mode, 0); }
int SetPolyFillMode(HDC hdc, int mode) {
  return mode == ALTERNATE || mode == WINDING ? swap_field(hdc, &dc_state::fill_mode, mode, 0) : 0;
}
// Fails with all bits set because 0 is a real alignment, TA_LEFT | TA_TOP.
UINT SetTextAlign(HDC hdc, UINT align) { return swap_field(hdc, &dc_state::align, align, 0xFFFFFFFFu); }
UINT GetTextAlign(HDC hdc) { return read_field(hdc, &dc_state::align, 0xFFFFFFFFu); }
// Kept whatever brush is selected; brush_source reads it only when the brush in use is the stock
// DC_BRUSH.
COLORREF SetDCBrushColor(HDC hdc, COLORREF c) {
  return swap_field(hdc, &dc_state::dc_brush, c & 0xFFFFFF, CLR_INVALID);
}
COLORREF SetDCPenColor(HDC hdc, COLORREF c) { return swap_field(hdc, &dc_state::dc_pen, c & 0xFFFFFF, CLR_INVALID); }
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) { return swap_point(hdc, &dc_state::brush_origin, {x, y}, old); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) { return swap_point(hdc, &dc_state::viewport, {x, y}, old); }
// draw_target subtracts this origin and adds the viewport's: with window x 10 and viewport x 3,
// logical x 12 lands on device x 5.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return swap_point(hdc, &dc_state::window, {x, y}, old); }
BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->state.viewport;
  return TRUE;
}
BOOL GetWindowOrgEx(HDC hdc, POINT* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->state.window;
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  POINT v = dc->state.viewport;
  // The move adds to the current origin, and old receives the point from before it.
  return swap_point(hdc, &dc_state::viewport, {v.x + dx, v.y + dy}, old);
}
