// "msctls_progress32": a bar filled in proportion to its position within its range (0 to 100 and a
// step of 10 unless set). Position messages answer the previous position.
#include <algorithm>
#include <utility>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

// Marks a colour as not set, in which case paint uses a system colour.
constexpr COLORREF default_colour = CLR_DEFAULT;

struct progress_state {
  int low = 0, high = 100, pos = 0, step = 10;
  COLORREF bar = default_colour, background = default_colour;
};

// Clamps into the range and answers the old position. The inner max keeps the clamp's bounds in
// order if high is below low: for 50 to 20, the position becomes 50.
LRESULT move_to(HWND h, progress_state* s, int pos) {
  int old = std::exchange(s->pos, std::clamp(pos, s->low, std::max(s->low, s->high)));
  if (old != s->pos) InvalidateRect(h, nullptr, TRUE);
  return old;
}

void paint(HWND h, const progress_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  HBRUSH back = s->background == default_colour ? nullptr : CreateSolidBrush(s->background);
  FillRect(dc, &r, back ? back : GetSysColorBrush(COLOR_BTNFACE));
  // At least 1, so an empty range does not divide by zero.
  int range = std::max(1, s->high - s->low);
  RECT filled = r;
  // Multiplies in 64 bits to avoid overflow. Position 30 in 0 to 100 fills 60 of 200 pixels.
  filled.right = r.left + static_cast<int>(static_cast<long long>(s->pos - s->low) * (r.right - r.left) / range);
  HBRUSH bar = s->bar == default_colour ? nullptr : CreateSolidBrush(s->bar);
  FillRect(dc, &filled, bar ? bar : GetSysColorBrush(COLOR_HIGHLIGHT));
  // Only brushes created here are deleted; the system ones are not ours to free.
  if (bar) DeleteObject(bar);
  if (back) DeleteObject(back);
  EndPaint(h, &ps);
}

LRESULT CALLBACK progress_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  progress_state* s = state_hook<progress_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      LRESULT old = MAKELONG(s->low, s->high);
      // The older message packs both bounds into lParam as 16-bit halves; the 32-bit one uses a
      // full parameter for each.
      s->low = msg == PBM_SETRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
      s->high = msg == PBM_SETRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
      move_to(h, s, s->pos);
      // Needed even if the position stays put, because its share of the bar changes: 50 is half of
      // 0 to 100 but a quarter of 0 to 200.
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETRANGE:
      if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{s->low, s->high};
      return wParam ? s->low : s->high;
    case PBM_SETPOS: return move_to(h, s, static_cast<int>(wParam));
    case PBM_DELTAPOS: return move_to(h, s, s->pos + static_cast<int>(wParam));
    case PBM_SETSTEP: return std::exchange(s->step, static_cast<int>(wParam));
    case PBM_STEPIT: {
      int to = s->pos + s->step;
      // From 95 with a step of 10, 105 becomes 5.
      if (to > s->high) to = s->low + (to - s->high);  // stepping past the end starts over
      return move_to(h, s, to);
    }
    case PBM_GETPOS: return s->pos;
    case PBM_SETBARCOLOR:
      InvalidateRect(h, nullptr, TRUE);
      // Answers the previous colour, which is CLR_DEFAULT if none was set.
      return static_cast<LRESULT>(std::exchange(s->bar, static_cast<COLORREF>(lParam)));
    case PBM_SETBKCOLOR:
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(std::exchange(s->background, static_cast<COLORREF>(lParam)));
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_progress_class() { register_control_class(PROGRESS_CLASSW, progress_proc, 0, IDC_ARROW); }

}  // namespace pls::gui::controls
