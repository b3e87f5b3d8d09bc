// The basic controls dialogs are made of: push buttons and check boxes, single-line edits and static
// text. Just enough behaviour for dialogs to work: dialog codes, clicks, typing, focus notifications
// and plain painting. Window extra bytes hold the state: check, pushed, font, selection.
#include <algorithm>
#include <string>

#include "console/platform/dialogs/win_dialogs.h"

namespace {

// Byte offsets, each slot one LONG_PTR wide: 0, 8, 16 and 24 in a 64-bit build, 32 bytes in all. A
// new slot has to raise extra_bytes too, or its reads and writes fall outside the window's memory.
// The bytes start as zero, which means unchecked, not pushed, default font and caret at the start.
constexpr int slot_check = 0;
constexpr int slot_pushed = static_cast<int>(sizeof(LONG_PTR));
constexpr int slot_font = 2 * static_cast<int>(sizeof(LONG_PTR));
constexpr int slot_sel = 3 * static_cast<int>(sizeof(LONG_PTR));
constexpr int extra_bytes = 4 * static_cast<int>(sizeof(LONG_PTR));

LONG_PTR get(HWND h, int slot) { return GetWindowLongPtrW(h, slot); }
void put(HWND h, int slot, LONG_PTR v) { SetWindowLongPtrW(h, slot, v); }

void notify_parent(HWND h, WORD code) {
  // Sent, not posted: the parent's handler has run by the time this returns, so callers store
  // their new state first.
  SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

std::wstring text_of(HWND h) {
  // One more than the length, for the terminating nul; the resize then keeps just what was copied.
  // "OK" takes a buffer of 3 and ends with size 2.
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
  return t;
}

// Lets the parent choose the background brush and, through `dc`, the text colour. A parent that
// answers null gets the system's default handling. The brush is borrowed, so the painters do not
// delete it.
HBRUSH colours(HWND h, HDC dc, UINT msg) {
  auto b = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(h), msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
  return b ? b : reinterpret_cast<HBRUSH>(DefWindowProcW(GetParent(h), msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
}

// Messages the three controls treat alike. `done` tells a handled message from an unhandled one,
// since 0 is a valid result for both.
LRESULT common(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool* done) {
  *done = true;
  switch (msg) {
    case WM_SETFONT:
      // Only the handle is kept; whoever sent the font still owns it and has to keep it alive
      // while the control uses it.
      put(h, slot_font, static_cast<LONG_PTR>(wParam));
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return get(h, slot_font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
  }
  *done = false;
  return 0;
}

// Falls back to the stock font until a WM_SETFONT arrives. Returns the object that was selected
// before, which the caller must select again before EndPaint.
HGDIOBJ select_control_font(HWND h, HDC dc) {
  return SelectObject(dc, get(h, slot_font) ? reinterpret_cast<HGDIOBJ>(get(h, slot_font)) : GetStockObject(DEFAULT_GUI_FONT));
}

void click(HWND h) {
  DWORD type = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
  // Toggled before the notification, so a parent that asks for the check state in its BN_CLICKED
  // handler gets the new one. A plain BS_CHECKBOX is left for the parent to change with
  // BM_SETCHECK.
  if (type == BS_AUTOCHECKBOX) put(h, slot_check, get(h, slot_check) ? 0 : 1), InvalidateRect(h, nullptr, TRUE);
  notify_parent(h, BN_CLICKED);
}

void paint_button(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  DWORD type = style & BS_TYPEMASK;
  RECT r;
  GetClientRect(h, &r);
  // The parent draws the whole button from the item state; this path still has to close its
  // BeginPaint.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, r, 0};
    if (get(h, slot_pushed)) di.itemState |= ODS_SELECTED;
    if (GetFocus() == h) di.itemState |= ODS_FOCUS;
    if (style & WS_DISABLED) di.itemState |= ODS_DISABLED;
    SendMessageW(GetParent(h), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    EndPaint(h, &ps);
    return;
  }
  FillRect(dc, &r, colours(h, dc, WM_CTLCOLORBTN));
  HGDIOBJ old = select_control_font(h, dc);
  SetBkMode(dc, TRANSPARENT);
  // Set after the parent's colour message, so a text colour the parent chose there is replaced for
  // buttons.
  SetTextColor(dc, GetSysColor((style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  std::wstring t = text_of(h);
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
    int box = GetSystemMetrics(SM_CXMENUCHECK);
    // Centres the box vertically: with a height of 20 and a box of 15 it runs from 2 to 17, and
    // the text starts at x = 19.
    RECT b{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
    DrawFrameControl(dc, &b, DFC_BUTTON, DFCS_BUTTONCHECK | (get(h, slot_check) ? DFCS_CHECKED : 0));
    RECT tr{box + 4, 0, r.right, r.bottom};
    DrawTextW(dc, t.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  } else {
    // `b` shrinks for the default button's border and again for the focus rectangle, while the
    // caption is centred in the untouched `r` and so does not shift.
    RECT b = r;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &b, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&b, -1, -1);
    }
    DrawFrameControl(dc, &b, DFC_BUTTON, DFCS_BUTTONPUSH | (get(h, slot_pushed) ? DFCS_PUSHED : 0));
    DrawTextW(dc, t.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (GetFocus() == h) {
      InflateRect(&b, -3, -3);
      DrawFocusRect(dc, &b);
    }
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT CALLBACK button_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool done;
  LRESULT r = common(h, msg, wParam, lParam, &done);
  if (done) return r;
  DWORD type = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
  switch (msg) {
    case WM_GETDLGCODE:
      // The dialog manager uses these codes to find the default button and to move that role along
      // with the focus, by BM_SETSTYLE.
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case BM_SETSTYLE:
      // Replaces the type bits alone; visibility, the disabled bit and the other styles stay.
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & ~BS_TYPEMASK) |
                                                     (static_cast<DWORD>(wParam) & BS_TYPEMASK)));
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_GETCHECK: return get(h, slot_check);
    case BM_SETCHECK:
      put(h, slot_check, static_cast<LONG_PTR>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    // The pushed bit is added to the check value: a checked button held down gives 4 | 1 = 5.
    case BM_GETSTATE: return (get(h, slot_pushed) ? 0x0004 : 0) | get(h, slot_check);
    case BM_SETSTATE:
      put(h, slot_pushed, wParam ? 1 : 0);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_CLICK: click(h); return 0;
    // The class has CS_DBLCLKS, so the second press of a quick pair comes as a double click and
    // must count as a press too. The capture brings the release here even when the mouse has left
    // the button.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(h);
      if (type != BS_GROUPBOX) SetFocus(h);
      SendMessageW(h, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_LBUTTONUP: {
      // Read before the capture is released and the pushed state cleared, as both are gone
      // afterwards. The click comes last, so the parent's handler finds the button already up; a
      // release outside the client area cancels it.
      bool was_pushed = GetCapture() == h && get(h, slot_pushed);
      ReleaseCapture();
      SendMessageW(h, BM_SETSTATE, FALSE, 0);
      RECT cr;
      GetClientRect(h, &cr);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (was_pushed && PtInRect(&cr, p)) click(h);
      return 0;
    }
    case WM_CHAR:
      if (wParam == L' ') click(h);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: paint_button(h); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// Background from the parent's colour message, then the text in the control's font.
void paint_text_control(HWND h, UINT colour_msg, const std::wstring& text, int inset, UINT format) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, colours(h, dc, colour_msg));
  HGDIOBJ old = select_control_font(h, dc);
  SetBkMode(dc, TRANSPARENT);
  // Done after the fill, so the margin gets the background as well.
  InflateRect(&r, -inset, 0);
  DrawTextW(dc, text.c_str(), -1, &r, format);
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

void paint_edit(HWND h) {
  std::wstring t = text_of(h);
  // One star for each wchar_t, in a local copy; the stored text is unchanged.
  if (GetWindowLongW(h, GWL_STYLE) & ES_PASSWORD) t.assign(t.size(), L'*');
  // DT_NOPREFIX shows a typed '&' as itself instead of underlining the next letter.
  paint_text_control(h, WM_CTLCOLOREDIT, t, 1, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
}

// Typing, backspace and EM_REPLACESEL all come through here. With "hello", a selection of 1 to 3
// and "X", the text becomes "hXlo" and the caret 2.
void edit_replace_selection(HWND h, const std::wstring& with) {
  std::wstring t = text_of(h);
  LONG_PTR sel = get(h, slot_sel);
  // Positions are limited to the text's length and put in order, because EM_SETSEL stores them as
  // given, even with the end first.
  size_t start = std::min<size_t>(LOWORD(sel), t.size()), end = std::min<size_t>(HIWORD(sel), t.size());
  if (end < start) std::swap(start, end);
  t.replace(start, end - start, with);
  // Goes past edit_proc, whose WM_SETTEXT puts the caret at the end of the text; here it belongs
  // after the inserted part.
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  size_t caret = start + with.size();
  put(h, slot_sel, MAKELONG(caret, caret));
  InvalidateRect(h, nullptr, TRUE);
  // Text and caret are both stored by now, so a parent that reads the control in its handler sees
  // the new content.
  notify_parent(h, EN_UPDATE);
  notify_parent(h, EN_CHANGE);
}

LRESULT CALLBACK edit_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool done;
  // Taken before common, which would store the text but leave the selection at positions of the
  // old one.
  if (msg == WM_SETTEXT) {
    LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
    size_t n = static_cast<size_t>(GetWindowTextLengthW(h));
    put(h, slot_sel, MAKELONG(n, n));
    InvalidateRect(h, nullptr, TRUE);
    return r;
  }
  LRESULT r = common(h, msg, wParam, lParam, &done);
  if (done) return r;
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  switch (msg) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Without this flag the dialog manager keeps keys such as Enter and Tab for itself.
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case EM_SETSEL: {
      size_t n = static_cast<size_t>(GetWindowTextLengthW(h));
      // A negative position means the end of the text: 0 and -1 on "hello" select 0 to 5. A start
      // of -1 instead collapses the selection to its stored start, so 1 to 3 becomes 1 to 1.
      // Nothing is redrawn, as paint_edit does not show the selection.
      auto clamp = [n](LONG_PTR v) { return v < 0 ? n : std::min(n, static_cast<size_t>(v)); };
      size_t start = clamp(static_cast<LONG_PTR>(static_cast<INT_PTR>(wParam))), end = clamp(lParam);
      if (static_cast<INT_PTR>(wParam) == -1) start = end = LOWORD(get(h, slot_sel));
      put(h, slot_sel, MAKELONG(start, end));
      return 0;
    }
    case EM_GETSEL: return get(h, slot_sel);
    case EM_REPLACESEL: edit_replace_selection(h, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L""); return 0;
    case EM_SETREADONLY:
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      return TRUE;
    case WM_CHAR: {
      // Stops typing only; the program can still change the text by message.
      if (style & ES_READONLY) return 0;
      wchar_t c = static_cast<wchar_t>(wParam);
      if (c == VK_BACK) {
        LONG_PTR sel = get(h, slot_sel);
        // With nothing selected, backspace first selects the character to the left and then
        // deletes it: caret 3 in "abc" becomes 2 to 3, leaving "ab".
        if (LOWORD(sel) == HIWORD(sel) && LOWORD(sel) > 0) put(h, slot_sel, MAKELONG(LOWORD(sel) - 1, HIWORD(sel)));
        edit_replace_selection(h, L"");
      } else if (c >= 0x20) {
        // Other control characters are below 0x20 and change nothing.
        edit_replace_selection(h, std::wstring(1, c));
      }
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS: notify_parent(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify_parent(h, EN_KILLFOCUS); return 0;
    case WM_PAINT: paint_edit(h); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK static_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool done;
  LRESULT r = common(h, msg, wParam, lParam, &done);
  if (done) return r;
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    // HTTRANSPARENT hands the mouse to the window beneath, so a label without SS_NOTIFY does not
    // swallow clicks.
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (style & SS_NOTIFY) notify_parent(h, STN_CLICKED);
      return 0;
    case WM_PAINT:
      paint_text_control(h, WM_CTLCOLORSTATIC, text_of(h), 0, DT_WORDBREAK | ((style & SS_CENTER) ? DT_CENTER : DT_LEFT));
      return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

void register_one(LPCWSTR name, WNDPROC proc, int extra, UINT style, HBRUSH background, LPCWSTR cursor) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_GLOBALCLASS lets windows created with another module's instance handle find the class.
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  // With a null brush the system erases nothing; the text controls and the plain buttons fill
  // their whole client area when they paint.
  wc.hbrBackground = background;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

}  // namespace

namespace pls::gui {

// Has to run before the first dialog is created; repeated calls do nothing.
void register_dialog_classes() {
  static const bool done = [] {
    // DefDlgProcW keeps its own state in the extra bytes, so they must number at least
    // DLGWINDOWEXTRA.
    register_one(WC_DIALOG, DefDlgProcW, DLGWINDOWEXTRA, CS_DBLCLKS | CS_SAVEBITS, nullptr, IDC_ARROW);
    // The caption is centred, so any change of size has to repaint the whole button.
    register_one(L"BUTTON", button_proc, extra_bytes, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, IDC_ARROW);
    register_one(L"EDIT", edit_proc, extra_bytes, CS_DBLCLKS, nullptr, IDC_IBEAM);
    register_one(L"STATIC", static_proc, extra_bytes, CS_DBLCLKS, nullptr, IDC_ARROW);
    return true;
  }();
  (void)done;
}

}  // namespace pls::gui
