// "msctls_statusbar32": a strip along the bottom of its parent, divided into parts by their right
// edges (-1: to the window's right side), each with its own text; or one simple part. It places itself
// whenever the parent passes it WM_SIZE.
#include <algorithm>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

constexpr int padding = 6;  // the strip's height beyond its font's

// edges and texts have the same length and at least one entry; paint indexes both with one
// counter. SB_SETPARTS is the one place that changes their length, and it changes both.
struct statusbar_state {
  std::vector<int> edges{-1};
  std::vector<std::wstring> texts{L""};
  std::wstring simple_text;
  bool simple = false;
  int min_height = 0;
  HFONT font = nullptr;
};

int strip_height(HWND h, const statusbar_state* s) {
  return std::max(font_height(h, s->font) + padding, s->min_height);
}

// The strip is laid out in the parent's client coordinates over its full width. SetWindowPos can
// send WM_SIZE back to this window before it returns.
void place(HWND h, const statusbar_state* s) {
  HWND parent = GetParent(h);
  if (!parent) return;
  RECT pr = client_rect(parent);
  int height = strip_height(h, s);
  SetWindowPos(h, nullptr, 0, pr.bottom - height, pr.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each part starts where the one before it ends: with edges 100, 200, -1 in a window 300 wide,
// part 1 spans 100 to 200 and part 2 spans 200 to 300. Outside simple mode, i must be below the
// number of edges.
RECT part_rect(HWND h, const statusbar_state* s, size_t i) {
  RECT r = client_rect(h);
  if (s->simple) return r;
  int left = i == 0 ? 0 : s->edges[i - 1];
  int right = s->edges[i] < 0 ? r.right : s->edges[i];
  return RECT{left, r.top, std::min<int>(right, r.right), r.bottom};
}

void paint(HWND h, const statusbar_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  size_t n = s->simple ? 1 : s->edges.size();
  for (size_t i = 0; i < n; ++i) {
    RECT pr = part_rect(h, s, i);
    DrawEdge(dc, &pr, BDR_SUNKENOUTER, BF_RECT);
    RECT tr{pr.left + 3, pr.top, pr.right - 3, pr.bottom};
    const std::wstring& t = s->simple ? s->simple_text : s->texts[i];
    DrawTextW(dc, t.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT CALLBACK statusbar_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  statusbar_state* s = state_hook<statusbar_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  // Only the low byte is the part's index; for SB_SETTEXTW the bits above it carry the drawing
  // type, which is dropped here.
  size_t part = LOBYTE(wParam);
  switch (msg) {
    case WM_CREATE: place(h, s); return 0;
    // With the bar at 300 by 20, a parent's size of 400 by 300 differs from it and places the bar
    // anew; the bar's own message then says 400 by 20, equals its client area and only repaints.
    case WM_SIZE:
      // The parent passes its own WM_SIZE on; the bar's own resize (from place) has no parent size.
      if (!s->simple && lParam != MAKELPARAM(client_rect(h).right, client_rect(h).bottom)) place(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // The strip's height follows the font, so it is placed again.
      place(h, s);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case SB_SETPARTS: {
      if (wParam == 0 || wParam > 256 || !lParam) return FALSE;
      const int* edges = reinterpret_cast<const int*>(lParam);
      s->edges.assign(edges, edges + wParam);
      // Parts that remain keep their texts, and added ones start empty.
      s->texts.resize(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETPARTS: {
      // Copies no more edges than the caller has room for but returns the full count, so a call
      // with a null lParam can ask for the count first.
      if (lParam)
        for (size_t i = 0; i < std::min<size_t>(wParam, s->edges.size()); ++i)
          reinterpret_cast<int*>(lParam)[i] = s->edges[i];
      return static_cast<LRESULT>(s->edges.size());
    }
    case SB_SETTEXTW: {
      std::wstring t = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      // Tested before the range check, so this id reaches the simple text whatever the number of
      // parts.
      if (part == SB_SIMPLEID)
        s->simple_text = t;
      else if (part < s->texts.size())
        s->texts[part] = t;
      else
        return FALSE;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHW: {
      const std::wstring* t = part == SB_SIMPLEID      ? &s->simple_text
                              : part < s->texts.size() ? &s->texts[part]
                                                       : nullptr;
      if (!t) return 0;
      // The terminator is copied too, so the caller's buffer must hold the length plus one;
      // SB_GETTEXTLENGTHW gives that length.
      if (msg == SB_GETTEXTW && lParam) std::copy_n(t->c_str(), t->size() + 1, reinterpret_cast<LPWSTR>(lParam));
      return MAKELONG(t->size(), 0);
    }
    case SB_GETRECT:
      if (part >= s->edges.size() || !lParam) return FALSE;
      *reinterpret_cast<RECT*>(lParam) = part_rect(h, s, part);
      return TRUE;
    case SB_SIMPLE:
      // The parts and their texts stay stored and show again when simple mode ends.
      s->simple = wParam != 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case SB_ISSIMPLE: return s->simple;
    // Only stored: the new height takes effect the next time place runs, as on WM_SETFONT.
    case SB_SETMINHEIGHT: s->min_height = static_cast<int>(wParam); return 0;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_statusbar_class() { register_control_class(STATUSCLASSNAMEW, statusbar_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
