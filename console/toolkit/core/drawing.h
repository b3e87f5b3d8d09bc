#pragma once
// Drawing services the elements share: an off-screen surface for one drawing pass, the process-wide font
// cache, and the name and flag orders the console's tree controls sort by. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"

namespace pls {

// A DC of the display, for making bitmaps and DCs compatible with the screen. It stands where a desktop
// window DC would: on this GUI layer that one is a freshly composed copy of the whole screen, which a
// layout pass must not pay for. Falls back to the desktop DC when the display DC cannot be made. The display
// DC is the thread's one, kept: it names the screen to make things compatible with and answers device
// questions; nothing is selected into it or drawn on it.
class ScreenDC {
 public:
  ScreenDC();
  ~ScreenDC();
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  operator HDC() const { return dc_; }

 private:
  HDC dc_;
  bool desktop_ = false;
};

// Surfaces larger than this on a side are not made: the values come from skins.
inline constexpr int surface_side_limit = 16384;
// A cache surface larger than this in all (a screen of 4096 x 4096 pixels) is not made either: what a
// skin sizes so far is drawn straight into its target, clipped there, instead of a gigabyte per size.
inline constexpr int64_t surface_area_limit = int64_t{4096} * 4096;

// Draws into `dc` with `at`'s top-left corner as the origin, clipped to `at`, the brush origin at that corner:
// what is drawn there lands as it would on a surface of `at`'s size made for the pass and then copied to
// `at`, without the surface. The DC is restored when it ends.
class DrawingAt {
 public:
  DrawingAt(HDC dc, const RECT& at);
  ~DrawingAt();
  DrawingAt(const DrawingAt&) = delete;
  DrawingAt& operator=(const DrawingAt&) = delete;

 private:
  HDC dc_;
  int saved_;
};

// A memory DC over a bitmap that stands for `rect` (its top-left corner at the bitmap's (0, 0)). dc() is
// null when no bitmap could be made; callers draw only when it is not.
class CMemoryDC {
 public:
  explicit CMemoryDC(SIZE size);
  // `overwritten`: the caller writes every pixel before it reads or shows any, so the buffer is not
  // cleared to black first.
  CMemoryDC(SIZE size, bool overwritten);
  explicit CMemoryDC(const RECT& rect);
  ~CMemoryDC();
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

  HDC dc() const { return dc_; }
  const RECT& rect() const { return rect_; }

 private:
  void CreateBuffer(bool overwritten = false);

  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  RECT rect_{};
};

// A surface for one drawing pass: black, its DC in the state a new DC has, as a new CMemoryDC of the size
// is. Surfaces of the sizes drawn lately are kept for the next pass of their size and given out cleared:
// a button draws itself on one at every paint, and a new one is a bitmap and two DCs made and freed each
// time. A pass's changes to the DC (objects, colours, origins, clip) go when it ends. dc() is null when no
// surface could be made. Each GUI thread keeps its own.
class ScratchSurface {
 public:
  explicit ScratchSurface(SIZE size);
  ~ScratchSurface();
  ScratchSurface(const ScratchSurface&) = delete;
  ScratchSurface& operator=(const ScratchSurface&) = delete;

  HDC dc() const { return surface_ ? surface_->dc() : nullptr; }

  // Bounds of what a thread keeps: surfaces, and pixels in all (a larger surface is not kept).
  static constexpr size_t kept_limit = 16;
  static constexpr int64_t kept_pixels_limit = int64_t{1} << 20;
  // Surfaces the calling thread keeps now.
  static size_t kept();

 private:
  std::unique_ptr<CMemoryDC> surface_;
  int saved_ = 0;
};

// Longest face name a font takes; longer names are cut.
inline constexpr size_t font_face_max = 31;

// Fonts by (face, size, flags): 0x100 bold, 0x200 underline, 0x400 italic. Owns every font it made.
class CFontCache {
 public:
  CFontCache();
  ~CFontCache();
  CFontCache(const CFontCache&) = delete;
  CFontCache& operator=(const CFontCache&) = delete;

  HFONT GetFont(const std::wstring& face, int size, DWORD flags);
  size_t size() const { return entries_.size(); }

 private:
  struct entry {
    std::wstring face;
    int size;
    DWORD flags;
    HFONT font;
  };
  std::vector<entry> entries_;
};

// The display's bits per pixel, which do not change while the program runs.
int ScreenBitsPerPixel();

// A top-down DIB section of the screen's pixel format, the drawing layer's own layout: drawn on in place,
// never copied in and out. Null when it cannot be made.
HBITMAP MakeScreenSurface(HDC dc, int width, int height, void** bits = nullptr);

// The process-wide cache's font; a null face counts as empty, which means "Tahoma".
HFONT GetSkinFont(const wchar_t* face, int size, DWORD flags);
CFontCache& SkinFontCache();

// Case-insensitive name order in which leading underscores count as trailing slashes.
bool NameLess(const std::wstring& a, const std::wstring& b);
bool NameGreater(const std::wstring& a, const std::wstring& b);

bool Flag2Less(uint32_t a, uint32_t b);
bool Flag2Greater(uint32_t a, uint32_t b);
bool Flag400Less(uint32_t a, uint32_t b);
bool Flag400Greater(uint32_t a, uint32_t b);

}  // namespace pls
