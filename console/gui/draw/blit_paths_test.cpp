// The fast blit paths against the generic per-pixel path: every case is drawn twice on the same start
// picture, and both must leave the same bytes.
#include <gtest/gtest.h>

#include <functional>

#include "console/gui/draw/blit_paths.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/win_window.h"

namespace pls::gui::testing {
namespace {

// Crosses tables of geometries, clips, source kinds and brushes with a list of raster operations
// and compares the fast and generic results of each combination. For each run, draw() builds new
// pictures from fixed seeds, so the two runs differ only in blit_fast_paths. It sends a
// StretchBlt, a PatBlt and a FillRect to one target and returns all the pictures joined in one
// vector. The flag is global, so draw() sets it on entry and puts it back to true before
// returning.
constexpr int width = 37, height = 23;

// Noise with every byte used, the X byte too, so an operation that touches it shows.
void fill_noise(uint32_t* bits, int n, uint32_t seed) {
  // The product wraps modulo 2^32, and since the multiplier is odd, different indices give
  // different pixels. A blit that reads the wrong column or row therefore shows.
  for (int i = 0; i < n; ++i) bits[i] = (static_cast<uint32_t>(i) + seed) * 2654435761u;
}

// The destination rectangle comes first, then the source rectangle. A negative extent runs back
// from its starting pixel.
struct geometry {
  const char* name;
  int x, y, w, h, sx, sy, sw, sh;
};
// 1:1, clipped by the destination and by the source's edges, scaled both ways, mirrored both ways.
const geometry geometries[] = {
    {"one_to_one", 3, 2, 20, 12, 5, 4, 20, 12},
    {"one_pixel", 7, 7, 1, 1, 2, 3, 1, 1},
    {"over_the_destination_edge", -4, 15, 30, 20, 0, 0, 30, 20},
    {"over_the_source_edge", 2, 1, 30, 20, -5, 10, 30, 20},
    {"stretched", 1, 1, 33, 19, 4, 4, 11, 7},
    {"shrunk", 0, 0, 9, 5, 0, 0, 36, 22},
    {"mirrored_by_the_destination", 30, 20, -25, -15, 2, 2, 25, 15},
    {"mirrored_by_the_source", 2, 2, 25, 15, 30, 20, -25, -15},
};

// `apply` runs on the DC drawn to, after the brush is selected and before the first blit.
struct clip_case {
  const char* name;
  std::function<void(HDC)> apply;
};
const clip_case clips[] = {
    {"no_clip", [](HDC) {}},
    {"rectangle", [](HDC dc) { IntersectClipRect(dc, 4, 3, 29, 17); }},
    {"with_a_hole", [](HDC dc) { ExcludeClipRect(dc, 8, 5, 17, 11); }},
    {"moved_origin",
     [](HDC dc) {
       // The origin moves first because ExcludeClipRect takes logical coordinates: the hole 0..6
       // by 0..6 lands at device x 3..9, y -2..4.
       SetViewportOrgEx(dc, 3, -2, nullptr);
       ExcludeClipRect(dc, 0, 0, 6, 6);
     }},
};

// same_bitmap reads and writes through one DC, so overlapping areas are covered. The last two
// kinds exercise the conversion between monochrome and colour, one in each direction.
enum class source_kind { other_bitmap, same_bitmap, monochrome, into_monochrome };
const std::pair<const char*, source_kind> sources[] = {
    {"other_bitmap", source_kind::other_bitmap},
    {"same_bitmap", source_kind::same_bitmap},
    {"monochrome", source_kind::monochrome},
    {"into_monochrome", source_kind::into_monochrome},
};

enum class brush_kind { solid, pattern, hatch };

// The caller deletes the returned brush; `pattern` is used only by the pattern kind.
HBRUSH make_brush(brush_kind kind, HBITMAP pattern) {
  switch (kind) {
    case brush_kind::solid: return CreateSolidBrush(RGB(0x12, 0x9A, 0xE4));
    case brush_kind::pattern: return CreatePatternBrush(pattern);
    case brush_kind::hatch: return CreateHatchBrush(HS_DIAGCROSS, RGB(0xF0, 0x10, 0x80));
  }
  return nullptr;
}

// Raster operations by their index byte: the ones given their own functions and two only the table knows.
const DWORD operations[] = {SRCCOPY,    PATCOPY,    SRCAND,     SRCPAINT,   SRCINVERT,  DSTINVERT, NOTSRCCOPY,
                            PATINVERT,  0x00C000CA, 0x00BB0226, 0x00440328, 0x001100A6, BLACKNESS, WHITENESS,
                            0x00220326, 0x00B8074A, 0x00E20746, 0x001D0000, 0x00690000};

// Draws the case on fresh pictures and gives every byte it can see: the destination and the source.
std::vector<uint32_t> draw(const geometry& g, const clip_case& clip, source_kind source, brush_kind brush_k, DWORD rop,
                           bool fast) {
  blit_fast_paths = fast;
  canvas dest(width, height), src(width + 3, height + 2);
  fill_noise(dest.bits, width * height, 11);
  fill_noise(src.bits, (width + 3) * (height + 2), 977);
  // A colour source turns white in a monochrome destination only where it equals its own DC's
  // background colour, so one pixel is made to match.
  src.bits[5] = pixel(RGB(9, 8, 7));
  SetBkColor(src.dc, RGB(9, 8, 7));
  // A monochrome source takes these two colours in a colour destination: black becomes the text
  // colour, white the background.
  SetTextColor(dest.dc, RGB(0x40, 0x50, 0x60));
  SetBkColor(dest.dc, RGB(0xA0, 0xB0, 0xC0));
  const WORD checks[8] = {0xAA, 0x35, 0xAA, 0x55, 0xF0, 0x55, 0x0F, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
  HBRUSH brush = make_brush(brush_k, pattern);
  // Monochrome bitmaps drawn through memory DCs of their own.
  constexpr int mono_w = width + 3, mono_h = height + 2, mono_stride = ((mono_w + 15) / 16) * 2;
  // Rows are padded to 16 bits: 40 pixels give ((40 + 15) / 16) * 2 = 6 bytes, 150 for the 25
  // rows.
  std::vector<unsigned char> mono_bits(static_cast<size_t>(mono_stride) * mono_h);
  for (size_t i = 0; i < mono_bits.size(); ++i) mono_bits[i] = static_cast<unsigned char>(i * 167 + 29);
  HBITMAP mono = CreateBitmap(mono_w, mono_h, 1, 1, mono_bits.data());
  HDC mono_dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old_mono = SelectObject(mono_dc, mono);

  HDC to = source == source_kind::into_monochrome ? mono_dc : dest.dc;
  HDC from = source == source_kind::same_bitmap ? dest.dc : source == source_kind::monochrome ? mono_dc : src.dc;
  HGDIOBJ old_brush = SelectObject(to, brush);
  SetBrushOrgEx(to, 3, 5, nullptr);
  clip.apply(to);
  StretchBlt(to, g.x, g.y, g.w, g.h, from, g.sx, g.sy, g.sw, g.sh, rop);
  // Half of a one-pixel extent is 0, so that geometry draws nothing here; -25 gives -12, which
  // PatBlt turns into the same area with positive extents.
  PatBlt(to, g.x + 2, g.y + 1, g.w / 2, g.h / 2, rop);
  RECT box{g.x, g.y + 3, g.x + g.w / 3, g.y + g.h};
  FillRect(to, &box, brush);
  // The brush must be out of the DC before it is deleted below.
  SelectObject(to, old_brush);

  std::vector<uint32_t> out = dest.snapshot();
  BITMAPINFO want{};
  // The negative height asks for rows from the top. The width must equal the bitmap's, or
  // GetDIBits returns 0 and leaves mono_out all zero in both runs, hiding any difference.
  want.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), mono_w, -mono_h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> mono_out(static_cast<size_t>(mono_w) * mono_h);
  GetDIBits(mono_dc, mono, 0, mono_h, mono_out.data(), &want, DIB_RGB_COLORS);
  out.insert(out.end(), mono_out.begin(), mono_out.end());
  std::vector<uint32_t> s = src.snapshot();
  // The source is compared too, so a blit that writes into it fails the test.
  out.insert(out.end(), s.begin(), s.end());
  SelectObject(mono_dc, old_mono);
  DeleteDC(mono_dc);
  DeleteObject(mono);
  DeleteObject(brush);
  DeleteObject(pattern);
  blit_fast_paths = true;
  return out;
}

TEST(blit_paths, fast_and_generic_paths_draw_the_same_bytes) {
  const std::pair<const char*, brush_kind> brushes[] = {
      {"solid", brush_kind::solid}, {"pattern", brush_kind::pattern}, {"hatch", brush_kind::hatch}};
  int cases = 0;
  for (const geometry& g : geometries)
    for (const clip_case& clip : clips)
      for (const auto& [source_name, source] : sources)
        for (const auto& [brush_name, brush] : brushes)
          for (DWORD rop : operations) {
            SCOPED_TRACE(::testing::Message() << g.name << " " << clip.name << " " << source_name << " " << brush_name
                                              << " rop " << std::hex << rop);
            // Each call sets the flag itself, so the order in which the two arguments are
            // evaluated doesn't matter.
            ASSERT_EQ(draw(g, clip, source, brush, rop, true), draw(g, clip, source, brush, rop, false));
            ++cases;
          }
  // Fails if a table is left empty, when the loops would compare nothing; now 8 * 4 * 4 * 3 * 19 =
  // 7296 cases run.
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace pls::gui::testing
