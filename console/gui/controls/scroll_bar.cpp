#include "console/gui/controls/scroll_bar.h"

#include <algorithm>

#include "console/gui/controls/control_base.h"

namespace pls::gui::controls {
namespace {

constexpr int min_thumb = 8;

int arrow_height(const RECT& bar) {
  return std::min(static_cast<int>(bar.right - bar.left), static_cast<int>(bar.bottom - bar.top) / 2);
}

struct thumb_geometry {
  int track_top, track_length, top, length;
};

thumb_geometry thumb_of(const RECT& bar, int top, int page, int rows) {
  int arrow = arrow_height(bar);
  thumb_geometry g{};
  g.track_top = bar.top + arrow;
  g.track_length = std::max(0, static_cast<int>(bar.bottom - bar.top) - 2 * arrow);
  int range = std::max(1, rows);
  g.length = std::min(g.track_length, std::max(min_thumb, g.track_length * std::max(1, page) / range));
  int travel = g.track_length - g.length;
  int last_top = std::max(1, rows - page);
  g.top = g.track_top + travel * std::clamp(top, 0, last_top) / last_top;
  return g;
}

void scroll(HWND h, WORD code, int position = 0) {
  SendMessageW(h, WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(std::max(0, position))), 0);
}

}  // namespace

RECT vertical_bar::place(HWND h, int top_inset, int page, int rows) {
  if (rows <= page) return RECT{};
  RECT c = client_rect(h);
  int width = std::min(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(c.right));
  return RECT{c.right - width, std::min(static_cast<int>(c.bottom), top_inset), c.right, c.bottom};
}

int vertical_bar::content_right(HWND h, int top_inset, int page, int rows) {
  RECT bar = place(h, top_inset, page, rows);
  return IsRectEmpty(&bar) ? static_cast<int>(client_rect(h).right) : static_cast<int>(bar.left);
}

void vertical_bar::paint(HDC dc, const RECT& bar, int top, int page, int rows) const {
  if (IsRectEmpty(&bar)) return;
  FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
  int arrow = arrow_height(bar);
  RECT up{bar.left, bar.top, bar.right, bar.top + arrow};
  RECT down{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
  DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
  DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
  thumb_geometry g = thumb_of(bar, top, page, rows);
  if (g.length <= 0) return;
  RECT thumb{bar.left, g.top, bar.right, g.top + g.length};
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

bool vertical_bar::press(HWND h, const RECT& bar, POINT p, int top, int page, int rows, bool keep_capture) {
  if (IsRectEmpty(&bar) || !PtInRect(&bar, p)) return false;
  int arrow = arrow_height(bar);
  thumb_geometry g = thumb_of(bar, top, page, rows);
  if (p.y < bar.top + arrow) {
    scroll(h, SB_LINEUP);
  } else if (p.y >= bar.bottom - arrow) {
    scroll(h, SB_LINEDOWN);
  } else if (p.y < g.top) {
    scroll(h, SB_PAGEUP);
  } else if (p.y >= g.top + g.length) {
    scroll(h, SB_PAGEDOWN);
  } else {
    dragging_ = true;
    grab_ = p.y - g.top;
    captured_ = !keep_capture;
    if (captured_) SetCapture(h);
  }
  return true;
}

bool vertical_bar::drag(HWND h, const RECT& bar, POINT p, int page, int rows) {
  if (!dragging_ || IsRectEmpty(&bar)) return false;
  thumb_geometry g = thumb_of(bar, 0, page, rows);
  int travel = std::max(1, g.track_length - g.length);
  int offset = std::clamp(static_cast<int>(p.y) - grab_ - g.track_top, 0, travel);
  int last_top = std::max(0, rows - page);
  scroll(h, SB_THUMBTRACK, (offset * last_top + travel / 2) / travel);
  return true;
}

bool vertical_bar::release(HWND h) {
  if (!dragging_) return false;
  dragging_ = false;
  if (captured_ && GetCapture() == h) ReleaseCapture();
  captured_ = false;
  scroll(h, SB_ENDSCROLL);
  return true;
}

}  // namespace pls::gui::controls
