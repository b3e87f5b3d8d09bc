// Raster operations: pattern fills, blits, stretching, single pixels and DIB transfers.
#include <algorithm>
#include <cstring>

#include "console/gui/draw/blit_paths.h"

#include "console/gui/draw/draw_target.h"

using namespace pls::gui;

namespace {

// Any of the 256 ternary raster operations, bit by bit: the operation's index byte is the truth table
// over pattern (0xF0), source (0xCC) and destination (0xAA).
uint32_t ternary(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  unsigned index = (rop >> 16) & 0xFF;
  uint32_t out = 0;
  for (int k = 0; k < 8; ++k)
    if (index & (1u << k)) out |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  return out;
}

bool uses_source(DWORD rop) {
  unsigned i = (rop >> 16) & 0xFF;
  return ((i >> 2) & 0x33) != (i & 0x33);
}

bool uses_pattern(DWORD rop) {
  unsigned i = (rop >> 16) & 0xFF;
  return ((i >> 4) & 0x0F) != (i & 0x0F);
}

bool uses_destination(DWORD rop) {
  unsigned i = (rop >> 16) & 0xFF;
  return ((i >> 1) & 0x55) != (i & 0x55);
}

using rop_fn = uint32_t (*)(uint32_t p, uint32_t s, uint32_t d);

HBRUSH resolve_brush(HBRUSH brush) {
  // (HBRUSH)(COLOR_x + 1) names a system colour, as class backgrounds do.
  auto v = reinterpret_cast<uintptr_t>(brush);
  if (v > 0 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));
  return brush;
}

// Reads a pixel of caller-supplied DIB bits (1, 24 or 32 bpp), rows counted from the top.
struct dib_reader {
  const uint8_t* bits;
  const BITMAPINFO* info;
  int width, height, stride, bpp;
  bool top_down;
  dib_reader(const void* b, const BITMAPINFO* i)
      : bits(static_cast<const uint8_t*>(b)),
        info(i),
        width(i->bmiHeader.biWidth),
        height(i->bmiHeader.biHeight < 0 ? -i->bmiHeader.biHeight : i->bmiHeader.biHeight),
        stride(((i->bmiHeader.biWidth * i->bmiHeader.biBitCount + 31) / 32) * 4),
        bpp(i->bmiHeader.biBitCount),
        top_down(i->bmiHeader.biHeight < 0) {}
  bool ok() const {
    return bits && width > 0 && (bpp == 1 || bpp == 24 || bpp == 32) && info->bmiHeader.biCompression == BI_RGB;
  }
  uint32_t at(int x, int y) const {
    const uint8_t* row = bits + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
    if (bpp == 32) {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    if (bpp == 24) return static_cast<uint32_t>(row[3 * x]) | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    const RGBQUAD* pal = info->bmiColors;
    const RGBQUAD& c = pal[(row[x / 8] >> (7 - x % 8)) & 1];
    return (static_cast<uint32_t>(c.rgbRed) << 16) | (c.rgbGreen << 8) | c.rgbBlue;
  }
};

// Per-pixel operations for the raster operations the windows use; null for the others, which go through
// the truth table. Each computes the table's own function bit by bit, so the bytes are the same.
rop_fn function_of(unsigned index) {
  switch (index) {
    case 0x00: return [](uint32_t, uint32_t, uint32_t) -> uint32_t { return 0; };
    case 0xFF: return [](uint32_t, uint32_t, uint32_t) -> uint32_t { return ~0u; };
    case 0xCC: return [](uint32_t, uint32_t s, uint32_t) { return s; };
    case 0xF0: return [](uint32_t p, uint32_t, uint32_t) { return p; };
    case 0x88: return [](uint32_t, uint32_t s, uint32_t d) { return s & d; };
    case 0xEE: return [](uint32_t, uint32_t s, uint32_t d) { return s | d; };
    case 0x66: return [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; };
    case 0x55: return [](uint32_t, uint32_t, uint32_t d) { return ~d; };
    case 0x33: return [](uint32_t, uint32_t s, uint32_t) { return ~s; };
    case 0x5A: return [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; };
    case 0x22: return [](uint32_t, uint32_t s, uint32_t d) { return ~s & d; };
    case 0xBB: return [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; };
    case 0x44: return [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; };
    case 0x11: return [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); };
    case 0xC0: return [](uint32_t p, uint32_t s, uint32_t) { return p & s; };
    case 0xB8: return [](uint32_t p, uint32_t s, uint32_t d) { return (p & ~s) | (d & s); };
    case 0xE2: return [](uint32_t p, uint32_t s, uint32_t d) { return (d & ~s) | (p & s); };
    default: return nullptr;
  }
}

// One blit's operation over a run of pixels: the brush's colour where the operation uses it, each pixel's
// source value given by `source(k)`.
struct row_operation {
  DWORD rop;
  unsigned index;
  rop_fn fn;
  bool pattern;
  const draw_target::paint_source* brush;
  bool solid;  // the brush is one colour (or none): no lookup per pixel

  row_operation(DWORD r, const draw_target::paint_source& b)
      : rop(r),
        index((r >> 16) & 0xFF),
        fn(function_of(index)),
        pattern(uses_pattern(r)),
        brush(&b),
        solid(b.null || (!b.pattern && b.hatch < 0)) {}

  uint32_t pattern_at(int x, int y) const {
    if (!pattern || brush->null) return 0;
    return solid ? brush->solid : brush->at(x, y);
  }
  uint32_t apply(uint32_t p, uint32_t s, uint32_t d) const { return fn ? fn(p, s, d) : ternary(rop, p, s, d); }
};

// The source of a blit: its bitmap's pixels read in place, or a copy of the area read when source and
// destination are the same bitmap (so an overlapping blit reads what was there), with the conversion
// between monochrome and colour.
struct blit_source {
  const uint32_t* px = nullptr;  // the pixel at (valid.left, valid.top)
  int stride = 0;
  RECT valid{};  // source surface coordinates that hold pixels
  enum class conversion { none, mono_to_colour, colour_to_mono } how = conversion::none;
  uint32_t fore = 0, back = 0, src_back = 0;
  std::vector<uint32_t> copy;

  const uint32_t* row(int y) const { return px + static_cast<size_t>(y - valid.top) * stride - valid.left; }
  // Between monochrome and colour: black is the text colour, white the background colour; a colour source
  // turns white where it has its own background colour.
  uint32_t convert(uint32_t v) const {
    switch (how) {
      case conversion::mono_to_colour: return v ? back : fore;
      case conversion::colour_to_mono: return (v & 0xFFFFFF) == src_back ? 0xFFFFFFu : 0u;
      default: return v;
    }
  }
};

// The generic path: the source area copied pixel by pixel, then every destination pixel through the
// truth table with its nearest source pixel.
void stretch_generic(draw_target& t, draw_target* s, int x, int y, int width, int height, int src_x, int src_y,
                     int src_width, int src_height, DWORD rop) {
  auto brush = t.brush_source(t.dc().state.brush);
  std::vector<uint32_t> copy;
  int cw = std::abs(src_width), ch = std::abs(src_height);
  int sx0 = std::min(src_x, src_x + src_width), sy0 = std::min(src_y, src_y + src_height);
  std::vector<bool> present;
  if (s) {
    copy.assign(static_cast<size_t>(cw) * ch, 0);
    present.assign(copy.size(), false);
    bool src_mono = s->bmp().bpp == 1, dest_mono = t.bmp().bpp == 1;
    uint32_t fore = pixel_of(t.dc().state.text), back = pixel_of(t.dc().state.bk);
    uint32_t src_back = pixel_of(s->dc().state.bk);
    for (int j = 0; j < ch; ++j)
      for (int i = 0; i < cw; ++i) {
        POINT p = s->to_surface(sx0 + i, sy0 + j);
        if (p.x < 0 || p.y < 0 || p.x >= s->bmp().width || p.y >= s->bmp().height) continue;
        uint32_t v = s->bmp().at(p.x, p.y);
        if (src_mono && !dest_mono)
          v = v ? back : fore;
        else if (!src_mono && dest_mono)
          v = (v & 0xFFFFFF) == src_back ? 0xFFFFFFu : 0u;
        copy[static_cast<size_t>(j) * cw + i] = v;
        present[static_cast<size_t>(j) * cw + i] = true;
      }
  }
  RECT r{width < 0 ? x + width + 1 : x, height < 0 ? y + height + 1 : y, width < 0 ? x + 1 : x + width,
         height < 0 ? y + 1 : y + height};
  int aw = std::abs(width), ah = std::abs(height);
  bool flip_x = (width < 0) != (src_width < 0), flip_y = (height < 0) != (src_height < 0);
  RECT surface = t.to_surface(r);
  auto& bmp = t.bmp();
  t.for_each_part(surface, [&](int x0, int y0, int x1, int y1) {
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        uint32_t sv = 0;
        if (!copy.empty()) {
          int dx = px - surface.left, dy = py - surface.top;
          if (flip_x) dx = aw - 1 - dx;
          if (flip_y) dy = ah - 1 - dy;
          int i = static_cast<int>((static_cast<int64_t>(2 * dx + 1) * cw) / (2 * aw));
          int j = static_cast<int>((static_cast<int64_t>(2 * dy + 1) * ch) / (2 * ah));
          size_t k = static_cast<size_t>(j) * cw + i;
          if (!present[k]) continue;
          sv = copy[k];
        }
        bmp.at(px, py) = ternary(rop, brush.null ? 0 : brush.at(px, py), sv, bmp.at(px, py));
      }
  });
}

// Nearest source pixel to the centre of destination pixel `d` of `extent`, over `source_extent` pixels.
int nearest(int d, int source_extent, int extent) {
  return static_cast<int>((static_cast<int64_t>(2 * d + 1) * source_extent) / (2 * extent));
}

void stretch_fast(draw_target& t, draw_target* s, int x, int y, int width, int height, int src_x, int src_y,
                  int src_width, int src_height, DWORD rop) {
  auto brush = t.brush_source(t.dc().state.brush);
  const row_operation op(rop, brush);
  const int cw = std::abs(src_width), ch = std::abs(src_height);
  blit_source src;
  POINT origin{0, 0};  // the source area's first pixel, source surface coordinates
  if (s) {
    auto& sb = s->bmp();
    origin = s->to_surface(std::min(src_x, src_x + src_width), std::min(src_y, src_y + src_height));
    src.valid = RECT{std::max<LONG>(origin.x, 0), std::max<LONG>(origin.y, 0), std::min<LONG>(origin.x + cw, sb.width),
                     std::min<LONG>(origin.y + ch, sb.height)};
    if (src.valid.right <= src.valid.left || src.valid.bottom <= src.valid.top) return;
    bool src_mono = sb.bpp == 1, dest_mono = t.bmp().bpp == 1;
    if (src_mono && !dest_mono) src.how = blit_source::conversion::mono_to_colour;
    if (!src_mono && dest_mono) src.how = blit_source::conversion::colour_to_mono;
    src.fore = pixel_of(t.dc().state.text);
    src.back = pixel_of(t.dc().state.bk);
    src.src_back = pixel_of(s->dc().state.bk);
    const int w = src.valid.right - src.valid.left;
    if (&sb == &t.bmp()) {
      // Both ends in one bitmap: the area is read before anything is written.
      src.copy.resize(static_cast<size_t>(w) * (src.valid.bottom - src.valid.top));
      for (int j = src.valid.top; j < src.valid.bottom; ++j)
        std::memcpy(&src.copy[static_cast<size_t>(j - src.valid.top) * w], &sb.at(src.valid.left, j),
                    sizeof(uint32_t) * w);
      src.px = src.copy.data();
      src.stride = w;
    } else {
      src.px = &sb.at(src.valid.left, src.valid.top);
      src.stride = sb.width;
    }
  }
  // A negative extent runs back from the starting pixel, which it still covers.
  RECT r{width < 0 ? x + width + 1 : x, height < 0 ? y + height + 1 : y, width < 0 ? x + 1 : x + width,
         height < 0 ? y + 1 : y + height};
  const int aw = std::abs(width), ah = std::abs(height);
  const bool flip_x = (width < 0) != (src_width < 0), flip_y = (height < 0) != (src_height < 0);
  const bool one_to_one_x = !s || (cw == aw && !flip_x);
  const bool plain_copy = s && op.index == 0xCC && src.how == blit_source::conversion::none;
  // Without a source, an operation that reads neither the destination nor a patterned brush gives every
  // pixel the same value: a row fill. Transparent containers clear their whole back buffer this way
  // (BLACKNESS) at every relayout, so it must cost what a fill costs.
  const bool plain_fill = !s && !uses_destination(rop) && (!op.pattern || op.solid);
  RECT surface = t.to_surface(r);
  auto& bmp = t.bmp();
  std::vector<int> columns;  // source x per destination column of a scaled or flipped blit
  t.for_each_part(surface, [&](int x0, int y0, int x1, int y1) {
    if (!one_to_one_x) {
      columns.resize(static_cast<size_t>(x1 - x0));
      for (int px = x0; px < x1; ++px) {
        int dx = px - surface.left;
        if (flip_x) dx = aw - 1 - dx;
        columns[px - x0] = origin.x + nearest(dx, cw, aw);
      }
    }
    for (int py = y0; py < y1; ++py) {
      uint32_t* out = &bmp.at(0, py);
      const uint32_t* in = nullptr;
      if (s) {
        int dy = py - surface.top;
        if (flip_y) dy = ah - 1 - dy;
        const int sy = origin.y + nearest(dy, ch, ah);
        if (sy < src.valid.top || sy >= src.valid.bottom) continue;
        in = src.row(sy);
      }
      if (one_to_one_x) {
        // Source x is origin.x + (px - surface.left): only the columns whose source pixel exists.
        int lo = x0, hi = x1;
        const int shift = origin.x - surface.left;
        if (s) {
          lo = std::max<int>(lo, src.valid.left - shift);
          hi = std::min<int>(hi, src.valid.right - shift);
        }
        if (lo >= hi) continue;
        if (plain_copy) {
          std::memcpy(out + lo, in + lo + shift, sizeof(uint32_t) * (hi - lo));
        } else if (plain_fill) {
          std::fill(out + lo, out + hi, op.apply(op.pattern_at(lo, py), 0, 0));
        } else {
          for (int px = lo; px < hi; ++px)
            out[px] = op.apply(op.pattern_at(px, py), s ? src.convert(in[px + shift]) : 0, out[px]);
        }
      } else {
        for (int px = x0; px < x1; ++px) {
          const int sx = columns[px - x0];
          if (sx < src.valid.left || sx >= src.valid.right) continue;
          out[px] = op.apply(op.pattern_at(px, py), src.convert(in[sx]), out[px]);
        }
      }
    }
  });
}

// Every blit's rule: the source (when the operation reads one) through its own DC, then the fast or the
// generic path.
// A pattern blit reads no source whatever its operation, and with a null brush leaves the pixels as they
// are when its operation uses the pattern.
BOOL stretch(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
             int src_height, DWORD rop, bool pattern_blit = false) {
  draw_target t(dest);
  if (!t.ok()) return FALSE;
  if (pattern_blit && uses_pattern(rop) && t.brush_source(t.dc().state.brush).null) return TRUE;
  if (width == 0 || height == 0) return TRUE;
  std::optional<draw_target> other;
  draw_target* s = nullptr;
  if (!pattern_blit && uses_source(rop)) {
    if (!src || src_width == 0 || src_height == 0) return FALSE;
    if (dest != src) other.emplace(src);
    s = dest == src ? &t : &*other;
    if (!s->ok()) return FALSE;
  }
  if (blit_fast_paths)
    stretch_fast(t, s, x, y, width, height, src_x, src_y, src_width, src_height, rop);
  else
    stretch_generic(t, s, x, y, width, height, src_x, src_y, src_width, src_height, rop);
  return TRUE;
}

}  // namespace

namespace pls::gui {
bool blit_fast_paths = true;
}  // namespace pls::gui

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  // A rectangle given from its other corner covers the same pixels.
  RECT r{x, y, x + width, y + height};
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return stretch(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, 0, 0, 0, 0, rop, true);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  draw_target t(hdc);
  if (!t.ok()) return 0;
  auto src = t.brush_source(resolve_brush(brush));
  if (src.null) return 1;
  auto& bmp = t.bmp();
  const bool solid = !src.pattern && src.hatch < 0;
  t.for_each_part(t.to_surface(*rect), [&](int x0, int y0, int x1, int y1) {
    for (int py = y0; py < y1; ++py) {
      if (solid && blit_fast_paths) {
        std::fill(&bmp.at(x0, py), &bmp.at(0, py) + x1, src.solid);
        continue;
      }
      for (int px = x0; px < x1; ++px) bmp.at(px, py) = src.at(px, py);
    }
  });
  return 1;
}
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  const RECT& r = *rect;
  RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                  {r.left, r.bottom - 1, r.right, r.bottom},
                  {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                  {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
  for (const RECT& s : sides) FillRect(hdc, &s, brush);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  return rect && PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop) {
  return stretch(dest, x, y, width, height, src, src_x, src_y, src_width, src_height, rop);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop) {
  return stretch(dest, x, y, width, height, src, src_x, src_y, width, height, rop);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  draw_target t(hdc);
  if (!t.ok()) return CLR_INVALID;
  POINT p = t.to_surface(x, y);
  if (!t.visible(p.x, p.y)) return CLR_INVALID;
  return colour_of(t.bmp().at(p.x, p.y));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  draw_target t(hdc);
  if (!t.ok()) return CLR_INVALID;
  POINT p = t.to_surface(x, y);
  if (!t.visible(p.x, p.y)) return CLR_INVALID;
  t.bmp().at(p.x, p.y) = pixel_of(colour);
  return colour & 0xFFFFFF;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto b = bitmap_of(bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  auto& h = info->bmiHeader;
  if (!bits) {
    // Describe the bitmap.
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((b->width * b->bpp + 31) / 32) * 4 * b->height);
    return b->height;
  }
  if (h.biWidth != b->width || (h.biBitCount != 32 && h.biBitCount != 1)) return 0;
  b->pull();
  bool top_down = h.biHeight < 0;
  int stride = ((b->width * h.biBitCount + 31) / 32) * 4;
  auto* out = static_cast<uint8_t*>(bits);
  int copied = 0;
  for (UINT line = start; line < start + lines && line < static_cast<UINT>(b->height); ++line, ++copied) {
    int y = top_down ? static_cast<int>(line) : b->height - 1 - static_cast<int>(line);
    uint8_t* row = out + static_cast<size_t>(line - start) * stride;
    if (h.biBitCount == 32) {
      std::memcpy(row, &b->at(0, y), 4 * static_cast<size_t>(b->width));
    } else {
      std::memset(row, 0, static_cast<size_t>(stride));
      for (int x = 0; x < b->width; ++x)
        if (b->at(x, y) & 0xFFFFFF) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  if (h.biBitCount == 1) {
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    (&info->bmiColors[0])[1] = RGBQUAD{255, 255, 255, 0};
  }
  return copied;
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto b = bitmap_of(bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  dib_reader in(bits, info);
  if (!in.ok() || in.width != b->width) return 0;
  b->pull();
  int copied = 0;
  for (UINT line = start; line < start + lines && line < static_cast<UINT>(std::min(in.height, b->height)); ++line) {
    // `line` counts scan lines in the DIB's own order.
    int dib_row = in.top_down ? static_cast<int>(line) : in.height - 1 - static_cast<int>(line);
    int y = in.top_down ? static_cast<int>(line) : b->height - 1 - static_cast<int>(line);
    for (int x = 0; x < b->width; ++x) b->at(x, y) = in.at(x, dib_row);
    ++copied;
  }
  b->push();
  return copied;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width, int src_height,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!info || usage != DIB_RGB_COLORS) return 0;
  dib_reader in(bits, info);
  if (!in.ok()) return 0;
  // Through a temporary DC so the blit rules (clip, flips, raster operation) stay in one place. Source
  // coordinates count rows from the bottom for bottom-up DIBs.
  HBITMAP tmp = CreateBitmap(in.width, in.height, 1, 32, nullptr);
  auto b = bitmap_of(tmp);
  for (int j = 0; j < in.height; ++j)
    for (int i = 0; i < in.width; ++i) b->at(i, j) = in.at(i, j);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, tmp);
  int sy = in.top_down ? src_y : in.height - src_y - src_height;
  StretchBlt(hdc, x, y, width, height, mem, src_x, sy, src_width, src_height, rop);
  DeleteDC(mem);
  DeleteObject(tmp);
  return height;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y, UINT, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!StretchDIBits(hdc, x, y, static_cast<int>(width), static_cast<int>(height), src_x, src_y,
                     static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY))
    return 0;
  return static_cast<int>(lines);
}
