// "msctls_trackbar32": a horizontal slider over a range. Dragging the thumb sends WM_HSCROLL with
// TB_THUMBTRACK and each new position, and TB_THUMBPOSITION and TB_ENDTRACK on release; a click beside
// the thumb pages; keys step. The notification's lParam is the trackbar.
#include <algorithm>
#include <utility>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

// Keeps a slider's range, position and drag in one state record per window, and turns mouse,
// keyboard and TBM_ messages into position changes. A new position goes through set_pos, which
// clamps it and marks the window for painting. The geometry helpers build on each other, channel
// to span to thumb, and pos_at runs the same mapping backwards, so painting, hit testing and
// dragging agree. User input stores the position first and then tells the parent through scroll;
// the TBM_ setters tell it nothing.
constexpr int margin = 8;          // between the window's sides and the channel's ends
constexpr int default_thumb = 20;  // thumb length (its height) unless TBS_FIXEDLENGTH sets one
constexpr int channel_height = 4;

struct trackbar_state {
  int low = 0, high = 100, pos = 0;
  int page = 20, line = 1;
  int thumb_length = default_thumb;
  bool dragging = false;
  int grab = 0;  // where in the thumb the drag took it
};

// A length of 20 gives a width of 10; the floor of 1 keeps a length of 1 from giving no width.
int thumb_width(const trackbar_state* s) { return std::max(1, s->thumb_length / 2); }

// The channel is centred on the thumb's height: with length 20, mid is 4 + 10 = 14 and the channel
// spans 12 to 16. In a window too narrow for both margins it stays one pixel wide.
RECT channel(HWND h, const trackbar_state* s) {
  RECT c = client_rect(h);
  int mid = margin / 2 + s->thumb_length / 2;
  return RECT{margin, mid - channel_height / 2, std::max<int>(margin + 1, c.right - margin), mid + channel_height / 2};
}

// How far the thumb's left edge can travel. A 200 pixel window has a channel from 8 to 192, so 184
// - 10 = 174. It is at least 1 because pos_at divides by it.
int span(HWND h, const trackbar_state* s) {
  RECT ch = channel(h, s);
  return std::max(1, static_cast<int>(ch.right - ch.left) - thumb_width(s));
}

// Position 50 of 0 to 100 in that window puts the left edge at 8 + 50 * 174 / 100 = 95. The
// product is taken in long long since a wide range times the span can overflow an int.
RECT thumb(HWND h, const trackbar_state* s) {
  RECT ch = channel(h, s);
  int range = std::max(1, s->high - s->low);
  int x = ch.left + static_cast<int>(static_cast<long long>(s->pos - s->low) * span(h, s) / range);
  return RECT{x, margin / 2, x + thumb_width(s), margin / 2 + s->thumb_length};
}

// Returns true only when the position really changed, which the drag uses to stay silent
// otherwise. The inner max keeps the bounds in order while low is above high, as when a new
// minimum is set before its maximum; std::clamp is undefined for reversed bounds.
bool set_pos(HWND h, trackbar_state* s, int pos) {
  pos = std::clamp(pos, s->low, std::max(s->low, s->high));
  if (pos == s->pos) return false;
  s->pos = pos;
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

// Only the two thumb codes carry a position, and only its low 16 bits fit in the message; a larger
// one has to be read back with TBM_GETPOS.
void scroll(HWND h, WORD code, int pos = 0) {
  WPARAM w = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? MAKEWPARAM(code, pos) : code;
  SendMessageW(GetParent(h), WM_HSCROLL, w, reinterpret_cast<LPARAM>(h));
}

// The inverse of thumb, rounded to the nearest position: a left edge at 96 gives 88 * 100 / 174 =
// 50.57, so 51. Pulled left of the channel, the value goes negative and rounds the same way;
// set_pos clamps it afterwards.
int pos_at(HWND h, const trackbar_state* s, int thumb_left) {
  RECT ch = channel(h, s);
  int range = s->high - s->low;
  double at = static_cast<double>(thumb_left - ch.left) * range / span(h, s);
  return s->low + static_cast<int>(at + (at >= 0 ? 0.5 : -0.5));
}

void key(HWND h, trackbar_state* s, WPARAM vk) {
  WORD code;
  int to;
  switch (vk) {
    case VK_LEFT:
    case VK_UP: code = TB_LINEUP, to = s->pos - s->line; break;
    case VK_RIGHT:
    case VK_DOWN: code = TB_LINEDOWN, to = s->pos + s->line; break;
    case VK_PRIOR: code = TB_PAGEUP, to = s->pos - s->page; break;
    case VK_NEXT: code = TB_PAGEDOWN, to = s->pos + s->page; break;
    case VK_HOME: code = TB_TOP, to = s->low; break;
    case VK_END: code = TB_BOTTOM, to = s->high; break;
    default: return;
  }
  // The position is stored before the parent is told, so a handler that asks for TBM_GETPOS gets
  // the new one. The messages go out even when the thumb was already at the end.
  set_pos(h, s, to);
  scroll(h, code);
  scroll(h, TB_ENDTRACK);
}

void paint(HWND h, trackbar_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
  RECT ch = channel(h, s);
  DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT);
  RECT th = thumb(h, s);
  DrawFrameControl(dc, &th, DFC_BUTTON, DFCS_BUTTONPUSH | (s->dragging ? DFCS_PUSHED : 0));
  if (GetFocus() == h) DrawFocusRect(dc, &r);
  EndPaint(h, &ps);
}

LRESULT CALLBACK trackbar_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  trackbar_state* s = state_hook<trackbar_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->low;
    case TBM_GETRANGEMAX: return s->high;
    case TBM_SETPOS: set_pos(h, s, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
      // The words are read as signed, so a packed range can start below zero.
      s->low = static_cast<short>(LOWORD(lParam));
      s->high = static_cast<short>(HIWORD(lParam));
      set_pos(h, s, s->pos);
      // set_pos repaints only when the position changes, but a new range moves the thumb even at
      // the same position.
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETRANGEMIN:
      s->low = static_cast<int>(lParam);
      set_pos(h, s, s->pos);
      return 0;
    case TBM_SETRANGEMAX:
      s->high = static_cast<int>(lParam);
      set_pos(h, s, s->pos);
      return 0;
    case TBM_SETPAGESIZE: return std::exchange(s->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: return std::exchange(s->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE: return s->line;
    case TBM_SETTHUMBLENGTH:
      if (style_of(h) & TBS_FIXEDLENGTH) s->thumb_length = std::max(1, static_cast<int>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_GETTHUMBLENGTH: return s->thumb_length;
    case TBM_GETTHUMBRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = thumb(h, s);
      return 0;
    case TBM_GETCHANNELRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = channel(h, s);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      POINT p = point_of(lParam);
      RECT th = thumb(h, s);
      if (PtInRect(&th, p)) {
        s->dragging = true;
        // Subtracting this offset on later moves keeps the thumb from jumping its left edge to the
        // pointer.
        s->grab = p.x - th.left;
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      bool before = p.x < th.left;
      set_pos(h, s, s->pos + (before ? -s->page : s->page));
      scroll(h, before ? TB_PAGEUP : TB_PAGEDOWN);
      scroll(h, TB_ENDTRACK);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging && set_pos(h, s, pos_at(h, s, point_of(lParam).x - s->grab))) {
        // Paints the thumb at once, before the parent's handler runs, so that a slow handler does
        // not leave it behind the mouse.
        UpdateWindow(h);
        scroll(h, TB_THUMBTRACK, s->pos);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!s->dragging) return 0;
      // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED back into this procedure. A
      // press beside the thumb never sets it, so its release ends above without a second
      // TB_ENDTRACK.
      s->dragging = false;
      ReleaseCapture();
      InvalidateRect(h, nullptr, TRUE);
      scroll(h, TB_THUMBPOSITION, s->pos);
      scroll(h, TB_ENDTRACK);
      return 0;
    case WM_CAPTURECHANGED: s->dragging = false; return 0;
    case WM_KEYDOWN: key(h, s, wParam); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_trackbar_class() { register_control_class(TRACKBAR_CLASSW, trackbar_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
