// "BUTTON": push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons. A press
// captures the mouse; BN_CLICKED goes to the parent only when the release is inside the button.
#include "console/gui/controls/control_base.h"

namespace pls::gui::controls {
namespace {

// The pushed face and the mouse press are tracked apart: dragging out of the button clears pushed
// while tracking goes on, and the space key sets pushed without tracking.
struct button_state {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool tracking = false;  // a press is captured: the face follows the mouse in and out
  HFONT font = nullptr;
};

DWORD kind_of(HWND h) { return style_of(h) & BS_TYPEMASK; }
bool is_radio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool is_check(DWORD kind) { return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX; }

// An unchanged value causes no repaint. The owner is not told here, so setting the check by
// message sends no BN_CLICKED.
void set_check(HWND h, button_state* s, WPARAM check) {
  if (s->check == check) return;
  s->check = check;
  InvalidateRect(h, nullptr, TRUE);
}

// An automatic radio button checks itself and unchecks the automatic radios of its group.
void check_radio_in_group(HWND h, button_state* s) {
  HWND parent = GetParent(h);
  if (parent) {
    HWND first = h;
    // The group runs from the nearest window at or before this one with WS_GROUP, or the first
    // sibling, up to the next window with WS_GROUP. For A (group), B, C (group), a click on B
    // visits A and B and stops at C.
    while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
      HWND prev = GetWindow(first, GW_HWNDPREV);
      if (!prev) break;
      first = prev;
    }
    for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
      // The first window usually carries WS_GROUP itself, so it must not end the walk.
      if (w != first && (GetWindowLongW(w, GWL_STYLE) & WS_GROUP)) break;
      if (w != h && (style_of(w) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  set_check(h, s, BST_CHECKED);
}

// The check changes before the parent hears of the click, so a handler that asks for it gets the
// new value. The kinds that are not automatic only notify, and their owner sets the check.
void click(HWND h, button_state* s) {
  DWORD kind = kind_of(h);
  if (kind == BS_AUTOCHECKBOX) set_check(h, s, s->check ? BST_UNCHECKED : BST_CHECKED);
  if (kind == BS_AUTORADIOBUTTON) check_radio_in_group(h, s);
  notify_parent(h, BN_CLICKED);
}

void set_pushed(HWND h, button_state* s, bool pushed) {
  if (s->pushed == pushed) return;
  s->pushed = pushed;
  InvalidateRect(h, nullptr, TRUE);
  // Paints at once rather than when the queue runs dry, so that even a short press is seen.
  UpdateWindow(h);
}

// The parent does the drawing during this button's own WM_PAINT, with the state flags telling it
// which face to show.
void draw_owner(HWND h, button_state* s, HDC dc) {
  DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, client_rect(h), 0};
  if (s->pushed) di.itemState |= ODS_SELECTED;
  if (GetFocus() == h) di.itemState |= ODS_FOCUS;
  if (style_of(h) & WS_DISABLED) di.itemState |= ODS_DISABLED;
  SendMessageW(GetParent(h), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void draw_group_box(HDC dc, RECT r, const std::wstring& text, HBRUSH background) {
  SIZE ext{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
  // The frame's top edge runs through the middle of the text's height, and the label's background
  // then cuts a gap in it. Text 40 wide and 16 high puts the edge at 8 and the gap from 8 to 52,
  // leaving 2 pixels on each side of the text.
  RECT frame{r.left, r.top + ext.cy / 2, r.right, r.bottom};
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (text.empty()) return;
  RECT label{r.left + 8, r.top, r.left + 12 + ext.cx, r.top + ext.cy};
  FillRect(dc, &label, background);
  DrawTextW(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_CENTER);
}

void paint(HWND h, button_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  DWORD style = style_of(h);
  DWORD kind = style & BS_TYPEMASK;
  RECT r = client_rect(h);
  if (kind == BS_OWNERDRAW) {
    draw_owner(h, s, dc);
    EndPaint(h, &ps);
    return;
  }
  // A group box's inside shows the parent's background, like the rest of the button kinds.
  HBRUSH background = parent_brush(h, dc, WM_CTLCOLORBTN);
  FillRect(dc, &r, background);
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  std::wstring t = text_of(h);
  if (kind == BS_GROUPBOX) {
    draw_group_box(dc, r, t, background);
  } else if (is_check(kind) || is_radio(kind)) {
    int box = GetSystemMetrics(SM_CXMENUCHECK);
    // Centres the mark vertically: a box of 13 in a height of 24 starts at (24 - 13) / 2 = 5 and
    // ends at 18.
    RECT b{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
    UINT state = (is_radio(kind) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (s->check ? DFCS_CHECKED : 0) |
                 (s->pushed ? DFCS_PUSHED : 0);
    DrawFrameControl(dc, &b, DFC_BUTTON, state);
    RECT tr{box + 4, 0, r.right, r.bottom};
    DrawTextW(dc, t.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  } else {
    // Only this copy shrinks for the default button's border and the focus rectangle; the label is
    // centred in the full area and does not shift when they appear.
    RECT b = r;
    if (kind == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &b, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&b, -1, -1);
    }
    DrawFrameControl(dc, &b, DFC_BUTTON, DFCS_BUTTONPUSH | (s->pushed ? DFCS_PUSHED : 0));
    DrawTextW(dc, t.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (GetFocus() == h) {
      InflateRect(&b, -3, -3);
      DrawFocusRect(dc, &b);
    }
  }
  // The earlier font goes back into the device context before painting ends, so the control's font
  // is not left selected in it.
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

// The dialog manager uses these codes to move the default border between push buttons and to treat
// radio buttons as a group. Owner-drawn buttons count as push buttons; check boxes take the
// default case.
LRESULT dialog_code(DWORD kind) {
  switch (kind) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    default: return DLGC_BUTTON;
  }
}

LRESULT CALLBACK button_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  button_state* s = state_hook<button_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  if (auto r = text_control_message(h, s->font, msg, wParam, lParam)) return *r;
  DWORD kind = kind_of(h);
  switch (msg) {
    case WM_GETDLGCODE: return dialog_code(kind);
    case WM_NCHITTEST:
      // A group box is only a frame: clicks go to what lies below it.
      return kind == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProcW(h, msg, wParam, lParam);
    case BM_SETSTYLE:
      // Only the type bits are replaced, so WS_GROUP, WS_DISABLED and the others stay. The kind is
      // read from the style on every message, so the change holds from the next one.
      SetWindowLongW(h, GWL_STYLE,
                     static_cast<LONG>((style_of(h) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK)));
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_GETCHECK: return static_cast<LRESULT>(s->check);
    case BM_SETCHECK: set_check(h, s, wParam); return 0;
    case BM_GETSTATE:
      return (s->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0) | static_cast<LRESULT>(s->check);
    case BM_SETSTATE: set_pushed(h, s, wParam != 0); return 0;
    case BM_CLICK: click(h, s); return 0;
    // The class asks for double clicks, so the second press of a fast pair arrives as
    // WM_LBUTTONDBLCLK and has to be handled as a press too.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == BS_GROUPBOX) return 0;
      SetCapture(h);
      s->tracking = true;
      SetFocus(h);
      set_pushed(h, s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) {
        RECT cr = client_rect(h);
        set_pushed(h, s, PtInRect(&cr, point_of(lParam)) != 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!s->tracking) return 0;
      // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
      // back here and that case would take it for an interrupted press. The click comes last, when
      // the face is up and the mouse is free for whatever the parent does.
      s->tracking = false;
      RECT cr = client_rect(h);
      bool inside = PtInRect(&cr, point_of(lParam)) != 0;
      set_pushed(h, s, false);
      ReleaseCapture();
      if (inside) click(h, s);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse during a press: the face pops up and no click is sent.
      if (s->tracking) {
        s->tracking = false;
        set_pushed(h, s, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && kind != BS_GROUPBOX) set_pushed(h, s, true);
      return 0;
    case WM_KEYUP:
      // A release counts only when the button is still pushed, so a space pressed elsewhere before
      // the focus came here does not click.
      if (wParam == VK_SPACE && s->pushed) {
        set_pushed(h, s, false);
        click(h, s);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Losing the focus gives up a press made with the space key, whose release would go to
      // another window. A mouse press is left to the capture.
      if (msg == WM_KILLFOCUS && s->pushed && !s->tracking) set_pushed(h, s, false);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_button_class() {
  // A change of size repaints the whole button, since the centred label and the edges move with
  // it.
  register_control_class(L"BUTTON", button_proc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace pls::gui::controls
