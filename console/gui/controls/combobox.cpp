// "COMBOBOX": a field (an edit child for CBS_DROPDOWN, the chosen entry drawn by the combo for
// CBS_DROPDOWNLIST) over a "LISTBOX" popup holding the entries. The window is only as high as the
// field, whatever height is asked for; the open list shows one row per entry up to a usual number of rows
// and the screen's room, with a scroll bar for the rest. While the list is open the combo holds the mouse
// capture and passes the mouse on to the list: a release on an entry chooses it, a press elsewhere closes
// the list. Keys reach the combo or its edit through the ordinary message loop, so the
// thread's message filters see them first. Typing the start of an entry into a drop-down list chooses it.
#include <algorithm>
#include <set>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/text_match.h"

namespace pls::gui::controls {
namespace {

constexpr int edit_id = 1001;
constexpr int list_id = 1000;
constexpr int field_padding = 7;  // the field's two edges of 2 pixels and the space around its text
constexpr int dropped_rows = 30;  // the most rows an open list shows before it scrolls, as the system's

struct combo_state {
  HWND edit = nullptr;
  HWND list = nullptr;
  int field_height = 0;
  int dropped_width = 0;
  bool dropped = false;
  LRESULT kept = -1;     // while the list is open: the selection the owner last heard of, put back by a cancel
  bool syncing = false;  // the combo is writing its own edit: no edit notifications
  HFONT font = nullptr;
  typed_search search;  // a drop-down list: the start of an entry typed chooses it
};

// Combo windows alive, so that outside callers' handles are checked before their state is read.
std::set<HWND>& live_combos() {
  static std::set<HWND> combos;
  return combos;
}

DWORD kind(HWND h) { return style_of(h) & 0x3; }
LRESULT to_list(const combo_state* s, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(s->list, msg, wParam, lParam);
}

int button_width() { return GetSystemMetrics(SM_CXVSCROLL); }

std::wstring entry_text(const combo_state* s, LRESULT i) {
  LRESULT n = to_list(s, LB_GETTEXTLEN, static_cast<WPARAM>(i));
  if (n < 0) return {};
  std::wstring t(static_cast<size_t>(n) + 1, L'\0');
  to_list(s, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<size_t>(n));
  return t;
}

// Shows the selected entry in the field (the edit, or the combo's own text for a drop-down list).
void show_selection(HWND h, combo_state* s) {
  LRESULT i = to_list(s, LB_GETCURSEL);
  std::wstring t = i >= 0 ? entry_text(s, i) : L"";
  s->syncing = true;
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  if (s->edit) {
    SetWindowTextW(s->edit, t.c_str());
    SendMessageW(s->edit, EM_SETSEL, 0, -1);
  }
  s->syncing = false;
  InvalidateRect(h, nullptr, TRUE);
}

// One row per entry (one for an empty list) up to the usual number, in the room the screen has below the
// field, or above it when there is more room there.
RECT dropped_rect(HWND h, const combo_state* s) {
  RECT r;
  GetWindowRect(h, &r);
  int width = std::max<int>(r.right - r.left, s->dropped_width);
  int row = std::max(1, static_cast<int>(to_list(s, LB_GETITEMHEIGHT)));
  int wanted = std::clamp(static_cast<int>(to_list(s, LB_GETCOUNT)), 1, dropped_rows);
  int screen = GetSystemMetrics(SM_CYSCREEN);
  int below = screen - r.bottom, above = r.top;
  bool up = below < wanted * row + 2 && above > below;
  int room = std::max(row + 2, up ? above : below);
  int rows = std::clamp((room - 2) / row, 1, wanted);
  int height = rows * row + 2;
  if (up) return RECT{r.left, r.top - height, r.left + width, r.top};
  return RECT{r.left, r.bottom, r.left + width, r.bottom + height};
}

void chosen(HWND h, combo_state* s, LRESULT i);

// The list closes with a choice (a release on an entry, Enter, F4) or without one (Esc, a click on the field
// or elsewhere, the focus or the capture lost). The entry lit by the mouse is only a candidate: a choice
// takes it and tells the owner; a close without one puts back the selection the owner knows.
void close_up(HWND h, combo_state* s, bool choice) {
  if (!s->dropped) return;
  s->dropped = false;
  ShowWindow(s->list, SW_HIDE);
  if (GetCapture() == h) ReleaseCapture();
  LRESULT lit = to_list(s, LB_GETCURSEL);
  if (lit != s->kept) {
    if (choice) {
      chosen(h, s, lit);
    } else {
      to_list(s, LB_SETCURSEL, static_cast<WPARAM>(s->kept));
      if (kind(h) == CBS_DROPDOWNLIST) show_selection(h, s);
    }
  }
  notify_parent(h, CBN_CLOSEUP);
  notify_parent(h, static_cast<WORD>(choice ? CBN_SELENDOK : CBN_SELENDCANCEL));
  InvalidateRect(h, nullptr, TRUE);
}

void drop_down(HWND h, combo_state* s) {
  if (s->dropped) return;
  notify_parent(h, CBN_DROPDOWN);
  s->dropped = true;
  RECT r = dropped_rect(h, s);
  SetWindowPos(s->list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  LRESULT selected = to_list(s, LB_GETCURSEL);
  s->kept = selected;  // the chosen entry opens at the top, or the last page
  to_list(s, LB_SETTOPINDEX, static_cast<WPARAM>(selected >= 0 ? selected : 0));
  SetCapture(h);
  InvalidateRect(h, nullptr, TRUE);
}

// A new entry chosen by the user: shown, reported, and the list closed.
void chosen(HWND h, combo_state* s, LRESULT i) {
  to_list(s, LB_SETCURSEL, static_cast<WPARAM>(i));
  s->kept = to_list(s, LB_GETCURSEL);
  show_selection(h, s);
  notify_parent(h, CBN_SELCHANGE);
}

void measure(HWND h, combo_state* s) {
  int item = static_cast<int>(to_list(s, LB_GETITEMHEIGHT));
  int field = item;
  if (style_of(h) & CBS_OWNERDRAWFIXED) {
    // The field (item -1) and the entries (item 0) are measured by the parent.
    auto id = static_cast<UINT>(GetDlgCtrlID(h));
    MEASUREITEMSTRUCT mi{ODT_COMBOBOX, id, static_cast<UINT>(-1), 0, static_cast<UINT>(item), 0};
    SendMessageW(GetParent(h), WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&mi));
    field = static_cast<int>(mi.itemHeight);
    MEASUREITEMSTRUCT entries{ODT_COMBOBOX, id, 0, 0, static_cast<UINT>(item), 0};
    SendMessageW(GetParent(h), WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&entries));
    to_list(s, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(entries.itemHeight));
  }
  s->field_height = field + field_padding;
}

void layout_edit(HWND h, const combo_state* s) {
  if (!s->edit) return;
  RECT r = client_rect(h);
  MoveWindow(s->edit, 2, 2, std::max(0, static_cast<int>(r.right) - button_width() - 3),
             std::max(0, static_cast<int>(r.bottom) - 4), TRUE);
}

LRESULT CALLBACK combo_edit_proc(HWND e, UINT msg, WPARAM wParam, LPARAM lParam);

// The "EDIT" class procedure the combo's edit part passes everything else to.
WNDPROC& edit_class_proc() {
  static WNDPROC proc = nullptr;
  return proc;
}

void create_parts(HWND h, combo_state* s, const CREATESTRUCTW* cs) {
  DWORD style = style_of(h);
  DWORD list_style = WS_POPUP | WS_BORDER | LBS_COMBOBOX | LBS_NOINTEGRALHEIGHT | (style & WS_VSCROLL) |
                     ((style & CBS_SORT) ? LBS_SORT : 0) | ((style & CBS_OWNERDRAWFIXED) ? LBS_OWNERDRAWFIXED : 0) |
                     ((style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0);
  // The list's owner is the combo, so its notifications and owner-draw requests come here first.
  s->list = CreateWindowExW(WS_EX_TOOLWINDOW, L"LISTBOX", L"", list_style, 0, 0, 100, 100, h,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(list_id)), nullptr, nullptr);
  if (kind(h) == CBS_DROPDOWN) {
    SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_CLIPCHILDREN));  // the edit paints itself
    DWORD edit_style = WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
    s->edit = CreateWindowExW(0, L"EDIT", L"", edit_style, 0, 0, 10, 10, h,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(edit_id)), nullptr, nullptr);
    edit_class_proc() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(s->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(combo_edit_proc)));
  }
  measure(h, s);
  SetWindowPos(h, nullptr, 0, 0, cs->cx, s->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  layout_edit(h, s);
}

void paint(HWND h, combo_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  bool disabled = (style_of(h) & WS_DISABLED) != 0;
  FillRect(dc, &r, disabled ? GetSysColorBrush(COLOR_BTNFACE) : parent_brush(h, dc, WM_CTLCOLOREDIT));
  RECT button{r.right - button_width(), r.top, r.right, r.bottom};
  DrawFrameControl(dc, &button, DFC_SCROLL,
                   DFCS_SCROLLCOMBOBOX | (disabled ? DFCS_INACTIVE : 0) | (s->dropped ? DFCS_PUSHED | DFCS_FLAT : 0));
  if (kind(h) == CBS_DROPDOWNLIST) {
    RECT field{r.left + 2, r.top + 2, button.left - 1, r.bottom - 2};
    // The entry the mouse lights in the open list is not chosen yet: the field keeps the chosen one.
    LRESULT i = s->dropped ? s->kept : to_list(s, LB_GETCURSEL);
    bool focused = GetFocus() == h && !s->dropped;
    if (style_of(h) & CBS_OWNERDRAWFIXED) {
      UINT state = ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0) | (disabled ? ODS_DISABLED : 0);
      DRAWITEMSTRUCT di{ODT_COMBOBOX,
                        static_cast<UINT>(GetDlgCtrlID(h)),
                        static_cast<UINT>(i),
                        ODA_DRAWENTIRE,
                        state,
                        h,
                        dc,
                        field,
                        static_cast<ULONG_PTR>(i >= 0 ? to_list(s, LB_GETITEMDATA, static_cast<WPARAM>(i)) : 0)};
      SendMessageW(GetParent(h), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    } else {
      if (focused) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
      HGDIOBJ old = select_font(dc, s->font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      std::wstring t = i >= 0 ? entry_text(s, i) : L"";
      RECT tr{field.left + 1, field.top, field.right, field.bottom};
      DrawTextW(dc, t.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      SelectObject(dc, old);
    }
  }
  EndPaint(h, &ps);
}

// Mouse input while the list is open and the combo holds the capture.
void dropped_mouse(HWND h, combo_state* s, UINT msg, POINT p) {
  POINT screen = p;
  ClientToScreen(h, &screen);
  RECT lr;
  GetWindowRect(s->list, &lr);
  POINT in_list = screen;
  ScreenToClient(s->list, &in_list);
  bool over_list = PtInRect(&lr, screen) != 0;
  // Moves and releases go to the list wherever they are (a scroll-bar drag leaves the list); the list
  // lights and chooses only entries under the mouse.
  if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || (msg == WM_LBUTTONDOWN && over_list))
    SendMessageW(s->list, msg, 0, MAKELPARAM(in_list.x, in_list.y));
  if (msg == WM_LBUTTONDOWN && !over_list) close_up(h, s, false);
}

void on_key(HWND h, combo_state* s, WPARAM vk) {
  bool alt = GetKeyState(VK_MENU) < 0;
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    if (s->dropped)
      close_up(h, s, true);
    else
      drop_down(h, s);
    return;
  }
  if (s->dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) return close_up(h, s, vk == VK_RETURN);
  LRESULT i = to_list(s, LB_GETCURSEL), last = to_list(s, LB_GETCOUNT) - 1;
  if (last < 0) return;
  LRESULT to = i;
  if (vk == VK_DOWN)
    to = std::min(last, i + 1);
  else if (vk == VK_UP)
    to = std::max<LRESULT>(0, i - 1);
  else if (vk == VK_HOME)
    to = 0;
  else if (vk == VK_END)
    to = last;
  else
    return;
  if (to != i) chosen(h, s, to);
}

// Enter and Esc close an open list (choosing or not): the dialog must leave them to the combo rather than
// press its default or cancel button.
bool takes_list_key(const combo_state* s, LPARAM lParam) {
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  return s && s->dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE);
}

// The edit part is the combo's field: the keys that step through or open and close the list are the
// combo's; the rest edit the text.
LRESULT CALLBACK combo_edit_proc(HWND e, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
    HWND combo = GetParent(e);
    auto* s = live_combos().contains(combo) ? state_of<combo_state>(combo) : nullptr;
    bool list_key = wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F4 ||
                    (s && s->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE));
    if (s && list_key) {
      on_key(combo, s, wParam);
      return 0;
    }
  }
  if (msg == WM_GETDLGCODE) {
    HWND combo = GetParent(e);
    auto* s = live_combos().contains(combo) ? state_of<combo_state>(combo) : nullptr;
    if (takes_list_key(s, lParam)) return CallWindowProcW(edit_class_proc(), e, msg, wParam, lParam) | DLGC_WANTMESSAGE;
  }
  return CallWindowProcW(edit_class_proc(), e, msg, wParam, lParam);
}

LRESULT select_string(HWND h, combo_state* s, WPARAM start, LPARAM text) {
  LRESULT i = to_list(s, LB_FINDSTRING, start, text);
  if (i == LB_ERR) return CB_ERR;
  to_list(s, LB_SETCURSEL, static_cast<WPARAM>(i));
  s->kept = i;
  show_selection(h, s);
  return i;
}

LRESULT CALLBACK combo_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  combo_state* s = state_hook<combo_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  if (!s->list && msg != WM_CREATE) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      live_combos().insert(h);
      create_parts(h, s, reinterpret_cast<const CREATESTRUCTW*>(lParam));
      return 0;
    case WM_DESTROY:
      live_combos().erase(h);
      DestroyWindow(s->list);
      s->list = nullptr;
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!(wp->flags & SWP_NOSIZE)) wp->cy = s->field_height;  // the open list sizes itself
      return 0;
    }
    case WM_SIZE: layout_edit(h, s); return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      SendMessageW(s->list, WM_SETFONT, wParam, 0);
      if (s->edit) SendMessageW(s->edit, WM_SETFONT, wParam, 0);
      if (!(style_of(h) & CBS_OWNERDRAWFIXED)) {
        measure(h, s);
        RECT r;
        GetWindowRect(h, &r);
        SetWindowPos(h, nullptr, 0, 0, r.right - r.left, s->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      if (s->edit) SetWindowTextW(s->edit, reinterpret_cast<LPCWSTR>(lParam));
      return r;
    }
    case WM_ENABLE:
      if (s->edit) EnableWindow(s->edit, static_cast<BOOL>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      if (s->edit) SetFocus(s->edit);
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      close_up(h, s, false);
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (takes_list_key(s, lParam) ? DLGC_WANTMESSAGE : 0);
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      WORD code = HIWORD(wParam);
      if (from == s->list && code == LBN_SELCHANGE) {
        chosen(h, s, to_list(s, LB_GETCURSEL));
        close_up(h, s, true);
      } else if (from == s->edit && s->edit && code == EN_KILLFOCUS) {
        close_up(h, s, false);  // the focus left the combo for good: its edit has it while the combo is in use
      } else if (from == s->edit && s->edit && !s->syncing && (code == EN_UPDATE || code == EN_CHANGE)) {
        std::wstring t = text_of(s->edit);
        DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        notify_parent(h, static_cast<WORD>(code == EN_UPDATE ? CBN_EDITUPDATE : CBN_EDITCHANGE));
      }
      return 0;
    }
    case WM_MEASUREITEM:
    case WM_DRAWITEM: {
      // The list's owner-draw requests, passed on as the combo's own.
      if (msg == WM_DRAWITEM) {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        di->CtlType = ODT_COMBOBOX;
        di->CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        di->hwndItem = h;
        return SendMessageW(GetParent(h), msg, di->CtlID, lParam);
      }
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      mi->CtlType = ODT_COMBOBOX;
      mi->CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      return SendMessageW(GetParent(h), msg, mi->CtlID, lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (s->dropped) {
        RECT cr = client_rect(h);
        if (PtInRect(&cr, point_of(lParam)))
          close_up(h, s, false);
        else
          dropped_mouse(h, s, WM_LBUTTONDOWN, point_of(lParam));
        return 0;
      }
      // The click takes the keyboard, also when no window has it (a focused button was just disabled):
      // a drop-down list has no edit, and the keys that step through the open list and close it are the
      // combo's.
      if (HWND focus = GetFocus(); focus != h && (!s->edit || focus != s->edit)) SetFocus(h);
      POINT p = point_of(lParam);
      if (kind(h) == CBS_DROPDOWNLIST || p.x >= client_rect(h).right - button_width()) drop_down(h, s);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (s->dropped) dropped_mouse(h, s, msg, point_of(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      if (s->dropped) return SendMessageW(s->list, msg, wParam, lParam);
      return DefWindowProcW(h, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      if (s->dropped && reinterpret_cast<HWND>(lParam) != h) close_up(h, s, false);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: on_key(h, s, wParam); return msg == WM_KEYDOWN ? 0 : DefWindowProcW(h, msg, wParam, lParam);
    case WM_CHAR:
      if (kind(h) == CBS_DROPDOWNLIST && wParam >= 0x20) {
        const LRESULT current = to_list(s, LB_GETCURSEL);
        const int i =
            s->search.next(static_cast<wchar_t>(wParam), GetTickCount(), static_cast<int>(current),
                           static_cast<int>(to_list(s, LB_GETCOUNT)), [s](int k) { return entry_text(s, k); });
        if (i >= 0 && i != current) chosen(h, s, i);
      }
      return 0;
    case WM_PAINT: paint(h, s); return 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      LRESULT at = to_list(s, msg == CB_ADDSTRING ? LB_ADDSTRING : LB_INSERTSTRING, wParam, lParam);
      if (at >= 0 && s->kept >= at) ++s->kept;
      return at;
    }
    case CB_DELETESTRING: {
      bool was_selected = to_list(s, LB_GETCURSEL) == static_cast<LRESULT>(wParam);
      LRESULT r = to_list(s, LB_DELETESTRING, wParam);
      if (r >= 0 && s->kept == static_cast<LRESULT>(wParam))
        s->kept = -1;
      else if (r >= 0 && s->kept > static_cast<LRESULT>(wParam))
        --s->kept;
      if (was_selected && kind(h) == CBS_DROPDOWNLIST) show_selection(h, s);
      return r;
    }
    case CB_RESETCONTENT:
      to_list(s, LB_RESETCONTENT);
      s->kept = -1;
      if (kind(h) == CBS_DROPDOWNLIST) show_selection(h, s);
      return CB_ERR + 1;
    case CB_GETCOUNT: return to_list(s, LB_GETCOUNT);
    case CB_GETCURSEL: return to_list(s, LB_GETCURSEL);
    case CB_SETCURSEL: {
      LRESULT r = to_list(s, LB_SETCURSEL, wParam);
      s->kept = to_list(s, LB_GETCURSEL);
      show_selection(h, s);
      return r;
    }
    case CB_GETLBTEXT: return to_list(s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return to_list(s, LB_GETTEXTLEN, wParam);
    case CB_GETITEMDATA: return to_list(s, LB_GETITEMDATA, wParam);
    case CB_SETITEMDATA: return to_list(s, LB_SETITEMDATA, wParam, lParam);
    case CB_FINDSTRING: return to_list(s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return to_list(s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: return select_string(h, s, wParam, lParam);
    case CB_GETEDITSEL: {
      if (!s->edit) return CB_ERR;
      DWORD a = 0, b = 0;
      SendMessageW(s->edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      return MAKELONG(a, b);
    }
    case CB_SETEDITSEL:
      if (!s->edit) return CB_ERR;
      SendMessageW(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(static_cast<short>(LOWORD(lParam)))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))));
      return TRUE;
    case CB_LIMITTEXT:
      if (!s->edit) return CB_ERR;
      SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_SHOWDROPDOWN:
      if (wParam)
        drop_down(h, s);
      else
        close_up(h, s, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_GETDROPPEDCONTROLRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = dropped_rect(h, s);
      return TRUE;
    case CB_SETDROPPEDWIDTH: s->dropped_width = static_cast<int>(wParam); return s->dropped_width;
    case CB_GETDROPPEDWIDTH: {
      RECT r;
      GetWindowRect(h, &r);
      return std::max<int>(s->dropped_width, r.right - r.left);
    }
    case CB_GETITEMHEIGHT:
      return static_cast<INT_PTR>(wParam) == -1 ? s->field_height - field_padding : to_list(s, LB_GETITEMHEIGHT);
    case CB_SETITEMHEIGHT:
      if (static_cast<INT_PTR>(wParam) == -1) {
        s->field_height = static_cast<int>(lParam) + field_padding;
        RECT r;
        GetWindowRect(h, &r);
        SetWindowPos(h, nullptr, 0, 0, r.right - r.left, s->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      return to_list(s, LB_SETITEMHEIGHT, 0, lParam);
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_combobox_class() { register_control_class(L"COMBOBOX", combo_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls

BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info) {
  using namespace pls::gui::controls;
  auto* s = live_combos().contains(combo) ? state_of<combo_state>(combo) : nullptr;
  if (!s || !info) return FALSE;
  RECT r = client_rect(combo);
  info->hwndCombo = combo;
  info->hwndItem = s->edit ? s->edit : combo;
  info->hwndList = s->list;
  info->rcButton = RECT{r.right - button_width(), r.top, r.right, r.bottom};
  info->rcItem = RECT{r.left + 2, r.top + 2, info->rcButton.left - 1, r.bottom - 2};
  info->stateButton = 0;
  return TRUE;
}
