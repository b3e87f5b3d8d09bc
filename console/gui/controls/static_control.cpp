// "STATIC": text or an icon on the parent's background. Without SS_NOTIFY it is transparent to the
// mouse, so clicks reach the window below; with it, clicks give STN_CLICKED and STN_DBLCLK.
#include "console/gui/controls/control_base.h"

namespace pls::gui::controls {
namespace {

// Both handles are only borrowed: nothing here destroys a font or an icon.
struct static_state {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

UINT text_format(DWORD style) {
  UINT f = DT_WORDBREAK | DT_EXPANDTABS;
  // The type is a number under the mask, not a set of bits: SS_ICON (3) tested bit by bit would
  // pass for both SS_CENTER (1) and SS_RIGHT (2).
  if ((style & SS_TYPEMASK) == SS_CENTER) f |= DT_CENTER;
  if ((style & SS_TYPEMASK) == SS_RIGHT) f |= DT_RIGHT;
  if (style & SS_NOPREFIX) f |= DT_NOPREFIX;
  return f;
}

void paint(HWND h, static_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  DWORD style = style_of(h);
  FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
  if ((style & SS_TYPEMASK) == SS_ICON) {
    // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
    if (s->icon) DrawIconEx(dc, 0, 0, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
  } else {
    HGDIOBJ old = select_font(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    // Set after parent_brush has had the dc, so the grey wins over a text colour chosen there.
    if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::wstring t = text_of(h);
    DrawTextW(dc, t.c_str(), -1, &r, text_format(style));
    SelectObject(dc, old);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK static_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  static_state* s = state_hook<static_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  // Runs before the switch, so a message answered here never reaches the cases below.
  if (auto r = text_control_message(h, s->font, msg, wParam, lParam)) return *r;
  DWORD style = style_of(h);
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN: return 0;
    case WM_LBUTTONUP:
      if (style & SS_NOTIFY) notify_parent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) notify_parent(h, STN_DBLCLK);
      return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
      HICON old = s->icon;
      // STM_SETICON carries the handle in wParam, STM_SETIMAGE in lParam. The old handle goes back
      // to the sender, who can then free it.
      s->icon = reinterpret_cast<HICON>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->icon);
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_static_class() { register_control_class(L"STATIC", static_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
