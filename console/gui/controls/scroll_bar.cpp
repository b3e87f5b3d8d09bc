/*
 * Draws a list's scroll bar and turns presses and drags on it into scroll messages for the
 * control. The bar keeps no scroll position: the caller passes top, page and rows in, and painting
 * and hit-testing both take the thumb from thumb_of, so they agree on where it lies. A press on
 * the thumb starts a drag, drag reports positions while it lasts, and release ends it with
 * SB_ENDSCROLL.
 */
#include "console/gui/controls/scroll_bar.h"

#include <algorithm>

#include "console/gui/controls/control_base.h"

namespace pls::gui::controls {
namespace {

constexpr int min_thumb = 8;

// The bar seen along its length: where it starts and ends, and how thick it is.
struct span {
  int start, end, thickness;
};

span along(const RECT& bar, bool horizontal) {
  if (horizontal) return {bar.left, bar.right, static_cast<int>(bar.bottom - bar.top)};
  return {bar.top, bar.bottom, static_cast<int>(bar.right - bar.left)};
}

// Half the bar at most, so the two arrows never overlap: a bar 20 long and 16 thick gets arrows of
// 10 and no track.
int arrow_length(const span& s) { return std::min(s.thickness, (s.end - s.start) / 2); }

struct thumb_geometry {
  int track_top, track_length, top, length;
};

// For a bar from 0 to 150, 16 thick, with page 10 of 100 rows, the track is 118 long and the thumb
// 118 * 10 / 100 = 11. At top 45 of 90 the thumb starts at 16 + 107 * 45 / 90 = 69.
thumb_geometry thumb_of(const span& s, int top, int page, int rows) {
  int arrow = arrow_length(s);
  thumb_geometry g{};
  g.track_top = s.start + arrow;
  g.track_length = std::max(0, s.end - s.start - 2 * arrow);
  int range = std::max(1, rows);
  g.length = std::min(g.track_length, std::max(min_thumb, g.track_length * std::max(1, page) / range));
  int travel = g.track_length - g.length;
  // At least 1 because it divides below; when all rows fit, the thumb fills the track and travel
  // is 0.
  int last_top = std::max(1, rows - page);
  g.top = g.track_top + travel * std::clamp(top, 0, last_top) / last_top;
  return g;
}

// A rectangle `from`..`to` along the bar, across its whole thickness.
RECT part(const RECT& bar, bool horizontal, int from, int to) {
  if (horizontal) return RECT{from, bar.top, to, bar.bottom};
  return RECT{bar.left, from, bar.right, to};
}

}  // namespace

void line_bar::scroll(HWND h, WORD code, int position) const {
  SendMessageW(h, horizontal_ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(std::max(0, position))), 0);
}

void line_bar::paint(HDC dc, const RECT& bar, int top, int page, int rows) const {
  if (IsRectEmpty(&bar)) return;
  FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
  span s = along(bar, horizontal_);
  int arrow = arrow_length(s);
  RECT first = part(bar, horizontal_, s.start, s.start + arrow);
  RECT last = part(bar, horizontal_, s.end - arrow, s.end);
  DrawFrameControl(dc, &first, DFC_SCROLL, horizontal_ ? DFCS_SCROLLLEFT : DFCS_SCROLLUP);
  DrawFrameControl(dc, &last, DFC_SCROLL, horizontal_ ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN);
  thumb_geometry g = thumb_of(s, top, page, rows);
  if (g.length <= 0) return;
  RECT thumb = part(bar, horizontal_, g.top, g.top + g.length);
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

bool line_bar::press(HWND h, const RECT& bar, POINT p, int top, int page, int rows, bool keep_capture) {
  if (IsRectEmpty(&bar) || !PtInRect(&bar, p)) return false;
  span s = along(bar, horizontal_);
  int at = horizontal_ ? p.x : p.y;
  int arrow = arrow_length(s);
  thumb_geometry g = thumb_of(s, top, page, rows);
  if (at < s.start + arrow) {
    scroll(h, SB_LINEUP);
  } else if (at >= s.end - arrow) {
    scroll(h, SB_LINEDOWN);
  } else if (at < g.top) {
    scroll(h, SB_PAGEUP);
  } else if (at >= g.top + g.length) {
    scroll(h, SB_PAGEDOWN);
  } else {
    dragging_ = true;
    grab_ = at - g.top;
    // Remembers whether the bar took the capture itself, so that release gives back only its own.
    captured_ = !keep_capture;
    if (captured_) SetCapture(h);
  }
  return true;
}

bool line_bar::drag(HWND h, const RECT& bar, POINT p, int page, int rows) {
  if (!dragging_ || IsRectEmpty(&bar)) return false;
  // Top is passed as 0 because only the track and the thumb's length are used, and neither depends
  // on it.
  thumb_geometry g = thumb_of(along(bar, horizontal_), 0, page, rows);
  int travel = std::max(1, g.track_length - g.length);
  int at = horizontal_ ? p.x : p.y;
  int offset = std::clamp(at - grab_ - g.track_top, 0, travel);
  int last_top = std::max(0, rows - page);
  // Adding half the travel rounds to the nearest row: with travel 107 and last top 90, offset 53
  // gives (4770 + 53) / 107 = 45.
  scroll(h, SB_THUMBTRACK, (offset * last_top + travel / 2) / travel);
  return true;
}

bool line_bar::release(HWND h) {
  if (!dragging_) return false;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; a handler then finds the
  // drag already over.
  dragging_ = false;
  if (captured_ && GetCapture() == h) ReleaseCapture();
  captured_ = false;
  scroll(h, SB_ENDSCROLL);
  return true;
}

RECT vertical_bar::place(HWND h, int top_inset, int page, int rows, int bottom_inset) {
  if (rows <= page) return RECT{};
  RECT c = client_rect(h);
  int width = std::min(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(c.right));
  int bottom = std::max(0, static_cast<int>(c.bottom) - bottom_inset);
  // The top edge is held at or above the bottom one, so a window too low for its insets gives an
  // empty rectangle, not an inverted one.
  return RECT{c.right - width, std::min(bottom, top_inset), c.right, bottom};
}

int vertical_bar::content_right(HWND h, int top_inset, int page, int rows) {
  RECT bar = place(h, top_inset, page, rows);
  return IsRectEmpty(&bar) ? static_cast<int>(client_rect(h).right) : static_cast<int>(bar.left);
}

RECT horizontal_bar::place(HWND h, int right, int width) {
  if (width <= right) return RECT{};
  RECT c = client_rect(h);
  int height = std::min(GetSystemMetrics(SM_CYHSCROLL), static_cast<int>(c.bottom));
  return RECT{0, c.bottom - height, std::min(right, static_cast<int>(c.right)), c.bottom};
}

}  // namespace pls::gui::controls
