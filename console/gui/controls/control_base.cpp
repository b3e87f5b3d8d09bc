/*
 * Gives the controls' window procedures their common steps: telling the parent about events,
 * measuring and reading text, answering font and paint messages, scrolling by rows and registering
 * classes. Nothing is kept here between calls; each function works from the handle and values
 * passed in. scrolled_top updates the scroll bar through sync_vertical_bar but only returns the
 * new row, so its caller must store it and repaint.
 */
#include "console/gui/controls/control_base.h"

#include <algorithm>

namespace pls::gui::controls {

void notify_parent(HWND h, WORD code) {
  SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// The send is synchronous, so hdr may live on the caller's stack, and the parent can write answers
// into the structure around it before this returns.
LRESULT notify_parent(HWND h, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = h;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  hdr->code = code;
  return SendMessageW(GetParent(h), WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

int font_height(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  HGDIOBJ old = select_font(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return tm.tmHeight;
}

int text_width(HWND h, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = select_font(dc, font);
  SIZE sz{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return sz.cx;
}

std::wstring text_of(HWND h) {
  // One place more for the terminating null: "abc" gets 4, GetWindowTextW returns 3 and the resize
  // drops the null. Empty text ends with size 0.
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
  return t;
}

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

HBRUSH parent_brush(HWND h, HDC dc, UINT msg) {
  HWND parent = GetParent(h);
  auto w = reinterpret_cast<WPARAM>(dc);
  auto l = reinterpret_cast<LPARAM>(h);
  auto b = reinterpret_cast<HBRUSH>(SendMessageW(parent, msg, w, l));
  return b ? b : reinterpret_cast<HBRUSH>(DefWindowProcW(parent, msg, w, l));
}

HGDIOBJ select_font(HDC dc, HFONT font) {
  return SelectObject(dc, font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
}

RECT client_rect(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r;
}

POINT point_of(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

std::optional<LRESULT> text_control_message(HWND h, HFONT& font, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFONT:
      font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
  }
  return std::nullopt;
}

LRESULT paint_message(HWND h, UINT msg, WPARAM wParam, const std::function<void(HDC)>& draw) {
  if (msg == WM_PRINTCLIENT || wParam) {
    draw(reinterpret_cast<HDC>(wParam));  // a DC given: paint into it, validate nothing
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  draw(dc);
  EndPaint(h, &ps);
  return 0;
}

int scrolled_top(HWND h, UINT msg, WPARAM wParam, int top, int page, int rows) {
  int to = top;
  if (msg == WM_MOUSEWHEEL) {
    to = top - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
  } else {
    switch (LOWORD(wParam)) {
      case SB_LINEUP: to = top - 1; break;
      case SB_LINEDOWN: to = top + 1; break;
      case SB_PAGEUP: to = top - page; break;
      case SB_PAGEDOWN: to = top + page; break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: to = HIWORD(wParam); break;
      case SB_TOP: to = 0; break;
      case SB_BOTTOM: to = rows; break;
    }
  }
  // With 50 rows and a page of 10, SB_BOTTOM asks for 50 and gets 40. When all rows fit, the inner
  // max holds the upper bound at 0, since std::clamp needs it not below the lower one.
  to = std::clamp(to, 0, std::max(0, rows - page));
  sync_vertical_bar(h, to, page, rows);
  return to;
}

void sync_vertical_bar(HWND h, int top, int page, int rows) {
  if (!(style_of(h) & WS_VSCROLL)) return;
  // The range's end is inclusive: 50 rows give 0 to 49, and with a page of 10 the bar stops at 49
  // - 10 + 1 = 40, the same limit as in scrolled_top.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, rows - 1), static_cast<UINT>(page), top, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void register_control_class(LPCWSTR name, WNDPROC proc, UINT style, LPCWSTR cursor) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for the pointer state_hook stores at offset 0. The system zeroes it, so state_of gives
  // null until then.
  wc.cbWndExtra = state_bytes;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

}  // namespace pls::gui::controls
