#include "console/toolkit/core/drawing.h"

#include <algorithm>
#include <cwctype>

#include "console/gui/draw/kept_by_size.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"

namespace pls {

namespace {

// The thread's display DC, made when first asked for and kept: surfaces and DCs are made at every paint,
// and a display DC each time only to be named would cost as much as their own records.
struct display_dc {
  display_dc() : dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {}
  ~display_dc() {
    if (dc) DeleteDC(dc);
  }
  HDC dc;
};

HDC kept_display_dc() {
  thread_local display_dc kept;
  return kept.dc;
}

}  // namespace

ScreenDC::ScreenDC() : dc_(kept_display_dc()) {
  if (!dc_) {
    dc_ = GetDC(nullptr);
    desktop_ = true;
  }
}

ScreenDC::~ScreenDC() {
  if (dc_ && desktop_) ReleaseDC(nullptr, dc_);
}

int ScreenBitsPerPixel() {
  // Asked at every surface made: a display DC made each time only to be asked would cost more than the
  // surface's records.
  static const int bits = ::GetDeviceCaps(ScreenDC(), BITSPIXEL);
  return bits;
}

HBITMAP MakeScreenSurface(HDC dc, int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(ScreenBitsPerPixel());
  info.bmiHeader.biCompression = BI_RGB;
  void* ignored = nullptr;
  return ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits ? bits : &ignored, nullptr, 0);
}

DrawingAt::DrawingAt(HDC dc, const RECT& at) : dc_(dc), saved_(::SaveDC(dc)) {
  POINT viewport{}, window{};
  ::GetViewportOrgEx(dc, &viewport);
  ::GetWindowOrgEx(dc, &window);
  // The corner in device units, where a surface of its own would have had its (0, 0).
  const POINT corner{at.left + viewport.x - window.x, at.top + viewport.y - window.y};
  ::IntersectClipRect(dc, at.left, at.top, at.right, at.bottom);
  ::SetWindowOrgEx(dc, 0, 0, nullptr);
  ::SetViewportOrgEx(dc, corner.x, corner.y, nullptr);
  ::SetBrushOrgEx(dc, corner.x, corner.y, nullptr);
}

DrawingAt::~DrawingAt() {
  if (saved_) ::RestoreDC(dc_, saved_);
}

CMemoryDC::CMemoryDC(SIZE size) : rect_{0, 0, size.cx, size.cy} { CreateBuffer(); }
CMemoryDC::CMemoryDC(SIZE size, bool overwritten) : rect_{0, 0, size.cx, size.cy} { CreateBuffer(overwritten); }
CMemoryDC::CMemoryDC(const RECT& rect) : rect_(rect) { CreateBuffer(); }

void CMemoryDC::CreateBuffer(bool overwritten) {
  const int64_t width = static_cast<int64_t>(rect_.right) - rect_.left;
  const int64_t height = static_cast<int64_t>(rect_.bottom) - rect_.top;
  if (width <= 0 || height <= 0 || width > surface_side_limit || height > surface_side_limit) return;
  ScreenDC screen;
  HBITMAP bitmap = overwritten ? CreateScratchBitmap(screen, static_cast<int>(width), static_cast<int>(height))
                               : CreateCompatibleBitmap(screen, static_cast<int>(width), static_cast<int>(height));
  if (!bitmap) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                      static_cast<LONG>(width),
                      static_cast<LONG>(height),
                      1,
                      static_cast<WORD>(GetDeviceCaps(screen, BITSPIXEL)),
                      BI_RGB,
                      0,
                      0,
                      0,
                      0,
                      0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  if (!bitmap) return;
  HDC dc = CreateCompatibleDC(screen);
  if (!dc) dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) {
    DeleteObject(bitmap);
    return;
  }
  previous_ = SelectObject(dc, bitmap);
  bitmap_ = bitmap;
  dc_ = dc;
}

CMemoryDC::~CMemoryDC() {
  if (!dc_) return;
  SelectObject(dc_, previous_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

namespace {

gui::kept_by_size<CMemoryDC>& scratch_kept() {
  thread_local gui::kept_by_size<CMemoryDC> kept(ScratchSurface::kept_limit, ScratchSurface::kept_pixels_limit);
  return kept;
}

}  // namespace

ScratchSurface::ScratchSurface(SIZE size) {
  if (std::unique_ptr<CMemoryDC> m = scratch_kept().take(size.cx, size.cy)) {
    const RECT all{0, 0, size.cx, size.cy};
    // Black, as a new bitmap is; a kept one the drawing layer no longer knows is not used.
    if (::FillRect(m->dc(), &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)))) surface_ = std::move(m);
  }
  if (!surface_) surface_ = std::make_unique<CMemoryDC>(size);
  if (surface_->dc()) saved_ = ::SaveDC(surface_->dc());
}

ScratchSurface::~ScratchSurface() {
  if (!dc() || saved_ <= 0) return;
  // A pass that restored more than it saved leaves a state no longer known: that surface is not kept.
  if (!::RestoreDC(dc(), saved_)) return;
  const RECT r = surface_->rect();
  scratch_kept().give(std::move(surface_), r.right - r.left, r.bottom - r.top);
}

size_t ScratchSurface::kept() { return scratch_kept().size(); }

CFontCache::CFontCache() {
  // The drawing layer's own tables must outlive this cache, whose destructor deletes fonts: touching
  // them first makes them constructed first and so destroyed last.
  GetStockObject(DEFAULT_GUI_FONT);
}

CFontCache::~CFontCache() {
  for (auto& e : entries_)
    if (e.font) DeleteObject(e.font);
}

namespace {

int compare_no_case(const std::wstring& a, const std::wstring& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const wint_t x = std::towlower(static_cast<wint_t>(a[i])), y = std::towlower(static_cast<wint_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

HFONT CFontCache::GetFont(const std::wstring& face_in, int size, DWORD flags) {
  std::wstring face = face_in.empty() ? std::wstring(L"Tahoma") : face_in;
  for (auto& e : entries_)
    if (e.size == size && e.flags == flags && compare_no_case(e.face, face) == 0) return e.font;
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  int points = size & 0xFF;
  if (points == 0) points = 9;
  const int e = MulDiv(points, 96, 72);
  lf.lfHeight = 1 - e;
  lf.lfWeight = (flags & 0x100) ? 700 : 400;
  lf.lfItalic = (flags & 0x400) ? 1 : 0;
  lf.lfUnderline = (flags & 0x200) ? 1 : 0;
  // A face of 32 characters or more does not fit the font's name field: its first 31 are kept.
  const std::wstring name = face.substr(0, font_face_max);
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  entries_.push_back(entry{face, size, flags, font});
  return font;
}

CFontCache& SkinFontCache() {
  static CFontCache cache;
  return cache;
}

HFONT GetSkinFont(const wchar_t* face, int size, DWORD flags) {
  return SkinFontCache().GetFont(face ? std::wstring(face) : std::wstring(), size, flags);
}

namespace {

std::wstring name_key(std::wstring s) {
  while (!s.empty() && s.front() == L'_') {
    s.erase(s.begin());
    s.push_back(L'/');
  }
  return s;
}

}  // namespace

bool NameLess(const std::wstring& a, const std::wstring& b) { return compare_no_case(name_key(a), name_key(b)) < 0; }
bool NameGreater(const std::wstring& a, const std::wstring& b) { return compare_no_case(name_key(a), name_key(b)) > 0; }

bool Flag2Less(uint32_t a, uint32_t b) { return !(a & 0x2) && (b & 0x2); }
bool Flag2Greater(uint32_t a, uint32_t b) { return (a & 0x2) && !(b & 0x2); }
bool Flag400Less(uint32_t a, uint32_t b) { return !(a & 0x400) && (b & 0x400); }
bool Flag400Greater(uint32_t a, uint32_t b) { return (a & 0x400) && !(b & 0x400); }

}  // namespace pls
