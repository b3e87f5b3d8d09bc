// Dialog creation from templates, the default dialog procedure, modal loops and dialog units.
#include <map>
#include <string>

#include "console/gui/dialogs/win_dialogs.h"

namespace {

// What the manager remembers of one dialog, from its creation until WM_NCDESTROY. Code that may
// run for another window or after the end has to expect a null from state_of.
struct dialog_state {
  WORD def_id = 0;
  // The child that had the focus when the dialog was last deactivated, or the first tab stop after
  // a start that set the focus. The handle may be stale, so WM_ACTIVATE tests it with IsWindow.
  HWND saved_focus = nullptr;
  bool modal = false;
  // Set by EndDialog and read by the loop in DialogBoxIndirectParamW, which does the destroying.
  bool ended = false;
  INT_PTR result = 0;
  LONG base_x = 0, base_y = 0;  // pixels per 4 horizontal and 8 vertical dialog units
  HFONT font = nullptr;
  // True when the font came from CreateFontW and must be deleted with the dialog; a stock font
  // must not be.
  bool own_font = false;
};

// A std::map keeps its elements in place when others are added, so a pointer from state_of stays
// good while further dialogs open, until its own entry is erased.
std::map<HWND, dialog_state>& dialogs() {
  static std::map<HWND, dialog_state> m;
  return m;
}

dialog_state* state_of(HWND h) {
  auto it = dialogs().find(h);
  return it == dialogs().end() ? nullptr : &it->second;
}

// The average character width and the height of a font, as dialog units take them.
void base_units_of(HFONT font, LONG* x, LONG* y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE s{};
  static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The 52 letters are measured together and their mean width is rounded: 312 pixels give 312 / 26
  // = 12, then (12 + 1) / 2 = 6.
  GetTextExtentPoint32W(dc, letters, 52, &s);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  *x = (s.cx / 26 + 1) / 2;
  *y = tm.tmHeight;
}

// A move of the focus by Tab, a mnemonic or the dialog's start: an edit's whole text is selected, to be
// typed over.
void focus_control(HWND control) {
  if (!control) return;
  SetFocus(control);
  // Controls without a text selection do not report DLGC_HASSETSEL and get the focus alone. The
  // range 0 to -1 means the whole text.
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The default push button's look follows the default id.
void show_default(HWND dialog, WORD old_id, WORD new_id) {
  auto restyle = [](HWND b, DWORD type) {
    // Only push buttons are restyled, since the same style values would turn another kind of
    // button into a push button.
    if (!b || !(SendMessageW(b, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return;
    SendMessageW(b, BM_SETSTYLE, type, TRUE);
  };
  // The old button is reset before the new one is marked, so setting the same id again still
  // leaves it looking like the default.
  if (old_id) restyle(GetDlgItem(dialog, old_id), BS_PUSHBUTTON);
  if (new_id) restyle(GetDlgItem(dialog, new_id), BS_DEFPUSHBUTTON);
}

LRESULT default_dialog(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  dialog_state* s = state_of(h);
  switch (msg) {
    case WM_ERASEBKGND: {
      // The message goes to the dialog itself, so its procedure can supply the brush; a null
      // answer falls back to the button face colour.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(h)));
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    // Zero says there is no default button, and IsDialogMessageW then uses IDOK for Enter.
    case DM_GETDEFID: return s && s->def_id ? MAKELONG(s->def_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (s) {
        show_default(h, s->def_id, static_cast<WORD>(wParam));
        s->def_id = static_cast<WORD>(wParam);
      }
      return TRUE;
    case WM_NEXTDLGCTL: {
      // With lParam set, wParam is the control's handle; otherwise wParam is a direction, nonzero
      // for the previous tab stop.
      HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(h, GetFocus(), wParam != 0);
      focus_control(target);
      return 0;
    }
    case WM_CLOSE:
      // Closing destroys nothing here: it becomes a Cancel command, and the dialog procedure
      // decides what follows. The command is sent even when the dialog has no IDCANCEL button.
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
      return 0;
    case WM_ACTIVATE:
      if (!s) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        // A focus outside the dialog is not recorded, so the field saved earlier is kept.
        if (f && IsChild(h, f)) s->saved_focus = f;
      } else if (s->saved_focus && IsWindow(s->saved_focus)) {
        // The window comes back as the user left it: the caret and the selection stay, so that the next
        // key goes on with the text rather than replacing it.
        SetFocus(s->saved_focus);
      } else if (HWND f = GetFocus(); s->saved_focus && (!f || (f != h && !IsChild(h, f)))) {
        // The field left is gone: the keys go to the first field, as when the dialog opened.
        s->saved_focus = nullptr;
        if (HWND first = GetNextDlgTabItem(h, nullptr, FALSE)) focus_control(first);
      }
      return 0;
    case WM_SETFOCUS:
      if (HWND first = GetNextDlgTabItem(h, nullptr, FALSE)) focus_control(first);
      return 0;
    case WM_SETFONT:
      if (s) s->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_NCDESTROY:
      if (s) {
        if (s->own_font) DeleteObject(s->font);
        // From here state_of returns null, which also ends the modal loop, with result 0, if the
        // dialog is destroyed without EndDialog.
        dialogs().erase(h);
      }
      break;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

HFONT font_of_template(const pls::gui::dialog_template& t, bool* own) {
  *own = false;
  if (!(t.style & DS_SETFONT) || t.font_face.empty()) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  *own = true;
  // A negative height asks for the character height without internal leading. Points are converted
  // at 96 dots per inch: 8 points give MulDiv(8, 96, 72) = 11 pixels.
  return CreateFontW(-MulDiv(t.font_points, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, t.font_face.c_str());
}

// Both edges are converted, not the size, so controls that touch in dialog units also touch in
// pixels. With base_x 6, x 1 and cx 1 give the edges 2 and 3, a width of 1, though 1.5 alone would
// round to 2.
RECT map_units(const dialog_state& s, int x, int y, int cx, int cy) {
  return RECT{MulDiv(x, s.base_x, 4), MulDiv(y, s.base_y, 8), MulDiv(x + cx, s.base_x, 4), MulDiv(y + cy, s.base_y, 8)};
}

// Creates the window hidden, then its controls, sends WM_INITDIALOG and only then shows it, so
// that the user never sees it half built. Returns null for a null template, a failed window or a
// dialog destroyed during WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, const pls::gui::dialog_template* t, HWND parent, DLGPROC proc, LPARAM param,
                   bool modal) {
  if (!t) return nullptr;
  pls::gui::register_dialog_classes();
  dialog_state st;
  st.modal = modal;
  st.font = font_of_template(*t, &st.own_font);
  base_units_of(st.font, &st.base_x, &st.base_y);

  DWORD style = t->style;
  DWORD ex = t->ex_style;
  // A dialog used as a control has no caption, and WS_EX_CONTROLPARENT lets the tab order run on
  // into its children.
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    ex |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  RECT r = map_units(st, t->x, t->y, t->cx, t->cy);
  // The template's size is that of the client area; the frame and caption are added around it.
  RECT outer{0, 0, r.right - r.left, r.bottom - r.top};
  AdjustWindowRectEx(&outer, style, FALSE, ex);
  POINT at{r.left, r.top};
  // A child is placed in its parent's client coordinates, but a popup needs screen coordinates.
  if (parent && !(style & WS_CHILD)) ClientToScreen(parent, &at);
  HWND h = CreateWindowExW(ex, WC_DIALOG, t->title.c_str(), style & ~WS_VISIBLE, at.x, at.y, outer.right - outer.left,
                           outer.bottom - outer.top, parent, nullptr, instance, nullptr);
  if (!h) {
    if (st.own_font) DeleteObject(st.font);
    return nullptr;
  }
  // Messages sent during CreateWindowExW found neither a record nor a procedure and took the
  // default path. The dialog procedure therefore gets WM_SETFONT before WM_INITDIALOG and must
  // cope with that.
  dialogs()[h] = st;
  SetWindowLongPtrW(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
  for (const auto& item : t->items) {
    RECT ir = map_units(st, item.x, item.y, item.cx, item.cy);
    HWND c = CreateWindowExW(item.ex_style | WS_EX_NOPARENTNOTIFY, item.class_name.c_str(), item.text.c_str(),
                             item.style | WS_CHILD, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, h,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, nullptr);
    // A control that cannot be created, for example because its class is not registered, is left
    // out and the dialog still opens.
    if (!c) continue;
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
    // The first control that reports itself as the default push button gives the default id; later
    // ones do not replace it.
    if (dialog_state* s = state_of(h); s && !s->def_id && (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
      s->def_id = item.id;
  }
  // Centres over the parent's top-level window, or in the work area for a child or a dialog
  // without parent. Over an owner from 0 to 300, a dialog 100 wide starts at (0 + 300 - 100) / 2 =
  // 100.
  if (style & DS_CENTER) {
    RECT me, area;
    GetWindowRect(h, &me);
    HWND over = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    if (over && !(style & WS_CHILD)) {
      GetWindowRect(over, &area);
    } else {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    SetWindowPos(h, nullptr, (area.left + area.right - (me.right - me.left)) / 2,
                 (area.top + area.bottom - (me.bottom - me.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  LRESULT set_focus = SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may have destroyed the window while it handled WM_INITDIALOG.
  if (!IsWindow(h)) return nullptr;
  if (set_focus && !(style & WS_CHILD)) {
    // Recorded before the window is shown, so that the activation which follows puts the focus on
    // this control again.
    if (dialog_state* s = state_of(h)) s->saved_focus = first;
    focus_control(first);
  }
  // A modal dialog is shown even without WS_VISIBLE, as its loop would otherwise wait on a window
  // nobody sees.
  if ((t->style & WS_VISIBLE) || modal) ShowWindow(h, SW_SHOWNORMAL);
  return h;
}

// The resource data is the dialog_template object itself, not the binary layout of a compiled
// resource, so whatever is registered under RT_DIALOG must be such an object and stay alive.
const pls::gui::dialog_template* find_template(HINSTANCE instance, LPCWSTR name) {
  HRSRC r = FindResourceW(reinterpret_cast<HMODULE>(instance), name, RT_DIALOG);
  if (!r) return nullptr;
  return static_cast<const pls::gui::dialog_template*>(
      LockResource(LoadResource(reinterpret_cast<HMODULE>(instance), r)));
}

}  // namespace

namespace pls::gui {

// For these messages the value the dialog procedure returns is the result itself; for others it
// only says "handled", and the result is read from DWLP_MSGRESULT.
bool dialog_answers_directly(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_INITDIALOG: return true;
  }
  return false;
}

}  // namespace pls::gui

LRESULT CALLBACK DefDlgProcW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(h, DWLP_DLGPROC));
  if (proc) {
    // Cleared first, so a procedure that returns TRUE without setting a result answers 0 and not a
    // value left by an earlier message.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(h, msg, wParam, lParam);
    // The procedure may have destroyed the window, and its extra bytes must not be read after
    // that.
    if (!IsWindow(h)) return 0;
    if (r) return pls::gui::dialog_answers_directly(msg) ? r : GetWindowLongPtrW(h, DWLP_MSGRESULT);
  }
  return default_dialog(h, msg, wParam, lParam);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* t, HWND parent, DLGPROC proc,
                                LPARAM param) {
  return create_dialog(instance, t, parent, proc, param, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return create_dialog(instance, find_template(instance, name), parent, proc, param, false);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* t, HWND parent, DLGPROC proc,
                                LPARAM param) {
  // An owner has to be a top-level window, so a child passed as parent is replaced by its root.
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  // An owner that was already disabled, as by an outer modal dialog, must stay disabled when this
  // one ends.
  bool owner_was_enabled = owner && IsWindowEnabled(owner);
  // WM_INITDIALOG runs inside this call, while the owner is still enabled.
  HWND h = create_dialog(instance, t, owner, proc, param, true);
  if (!h) return -1;
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  INT_PTR result = 0;
  for (;;) {
    // Looked up afresh on every turn, since the last message may have ended or destroyed the
    // dialog. If EndDialog was called during WM_INITDIALOG, the loop stops before it waits for any
    // message.
    dialog_state* s = state_of(h);
    if (!s) break;
    if (s->ended) {
      result = s->result;
      break;
    }
    MSG m;
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (!got) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop sees it too
      break;
    }
    if (!CallMsgFilterW(&m, MSGF_DIALOGBOX) && !IsDialogMessageW(h, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The owner is enabled before the dialog goes, because a disabled window cannot take the
  // activation and another program's window might get it.
  if (owner_was_enabled) EnableWindow(owner, TRUE);
  if (IsWindow(h)) DestroyWindow(h);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxIndirectParamW(instance, find_template(instance, name), parent, proc, param);
}

// Only marks the dialog as ended, so it can be called from within the dialog procedure. A modal
// dialog is hidden at once and destroyed by its loop; a modeless one stays open until its creator
// destroys it.
BOOL EndDialog(HWND h, INT_PTR result) {
  dialog_state* s = state_of(h);
  if (!s) return FALSE;
  s->ended = true;
  s->result = result;
  if (s->modal) ShowWindow(h, SW_HIDE);
  return TRUE;
}

BOOL MapDialogRect(HWND h, RECT* r) {
  dialog_state* s = state_of(h);
  if (!s || !r) return FALSE;
  *r = map_units(*s, r->left, r->top, r->right - r->left, r->bottom - r->top);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  LONG x, y;
  base_units_of(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
  return MAKELONG(x, y);
}

BOOL SetDlgItemTextW(HWND h, int id, LPCWSTR text) { return SetWindowTextW(GetDlgItem(h, id), text); }

UINT GetDlgItemTextW(HWND h, int id, LPWSTR out, int size) {
  return static_cast<UINT>(GetWindowTextW(GetDlgItem(h, id), out, size));
}

BOOL SetDlgItemInt(HWND h, int id, UINT value, BOOL is_signed) {
  // The same bits read two ways: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
  std::wstring t = is_signed ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(h, id, t.c_str());
}

UINT GetDlgItemInt(HWND h, int id, BOOL* ok, BOOL is_signed) {
  wchar_t buf[32];
  // Set to FALSE first, so every early return reports failure; the caller needs it to tell a field
  // holding 0 from an empty or invalid one.
  if (ok) *ok = FALSE;
  if (!GetDlgItemTextW(h, id, buf, 32)) return 0;
  wchar_t* end = nullptr;
  long long v = std::wcstoll(buf, &end, 10);
  // The number must reach the end of the text: "12a" stops at the "a" and fails. A signed "-5"
  // passes and returns as 0xFFFFFFFB, while unsigned reading refuses it.
  if (end == buf || *end || (!is_signed && v < 0) || v > 0xFFFFFFFFLL || v < -0x80000000LL) return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageW(HWND h, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(h, id);
  return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND h, int id, UINT check) { return SendDlgItemMessageW(h, id, BM_SETCHECK, check, 0) == 0; }
UINT IsDlgButtonChecked(HWND h, int id) { return static_cast<UINT>(SendDlgItemMessageW(h, id, BM_GETCHECK, 0, 0)); }
