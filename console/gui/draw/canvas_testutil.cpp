/*
 * Builds pixel buffers and one-colour windows for drawing tests. A canvas keeps its own bitmap
 * selected in its DC for its whole life, so what GDI draws through dc can be read straight from
 * bits.
 */
#include "console/gui/draw/canvas_testutil.h"

#include <optional>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {

canvas::canvas(int w, int h, COLORREF background) : width(w), height(h) {
  BITMAPINFO bi{};
  // The negative height makes the rows top-down, so bits[0] is the top-left pixel and y * width +
  // x finds the others.
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* p = nullptr;
  bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  bits = static_cast<uint32_t*>(p);
  dc = CreateCompatibleDC(nullptr);
  old_bitmap = SelectObject(dc, bitmap);
  for (int i = 0; i < w * h; ++i) bits[i] = pixel(background);
}

canvas::~canvas() {
  // A bitmap still selected in a DC cannot be deleted, so the old one goes back first.
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

std::string canvas::picture(COLORREF colour) const {
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out += at(x, y) == pixel(colour) ? 'x' : '.';
    out += '\n';
  }
  return out;
}

HWND solid_window(RECT r, COLORREF colour, DWORD style, HWND owner, DWORD ex) {
  HWND h = create_test_window(style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner, ex);
  set_behaviour(h, [colour](HWND hwnd, UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_ERASEBKGND) return std::nullopt;
    RECT c;
    GetClientRect(hwnd, &c);
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(reinterpret_cast<HDC>(wParam), &c, b);
    DeleteObject(b);
    return 1;
  });
  return h;
}

}  // namespace pls::gui::testing
