// Keyboard navigation in dialogs: the tab order runs through the dialog's children in z-order and
// into children marked WS_EX_CONTROLPARENT; Enter presses the focused or default button; Esc cancels; a
// button's underlined letter ("&Yes") presses it, with Alt or where the focus takes no characters.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "console/gui/dialogs/win_dialogs.h"

namespace {

bool usable(HWND c) {
  DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Every control under `parent` in order, looking into control parents; `tab_only` keeps WS_TABSTOP ones.
void collect(HWND parent, bool tab_only, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!usable(c)) continue;
    if (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      collect(c, tab_only, out);
      continue;
    }
    if (!tab_only || (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP)) out.push_back(c);
  }
}

HWND step(const std::vector<HWND>& list, HWND from, bool previous) {
  if (list.empty()) return nullptr;
  auto it = from ? std::find(list.begin(), list.end(), from) : list.end();
  if (it == list.end()) return previous ? list.back() : list.front();
  size_t i = static_cast<size_t>(it - list.begin()), n = list.size();
  return list[previous ? (i + n - 1) % n : (i + 1) % n];
}

void press(HWND dialog, int id, HWND button) {
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool is_push_button(LRESULT code) { return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON); }

// The push button whose text underlines `typed`, or null.
HWND mnemonic_button(HWND dialog, wchar_t typed) {
  std::vector<HWND> all;
  collect(dialog, false, all);
  typed = static_cast<wchar_t>(std::towlower(typed));
  for (HWND c : all) {
    wchar_t text[128]{};
    GetWindowTextW(c, text, 128);
    for (const wchar_t* p = text; p[0] && p[1]; ++p) {
      if (*p != L'&') continue;
      if (p[1] == L'&') {  // "&&" shows one '&'
        ++p;
        continue;
      }
      if (static_cast<wchar_t>(std::towlower(p[1])) == typed && is_push_button(SendMessageW(c, WM_GETDLGCODE, 0, 0)))
        return c;
      break;
    }
  }
  return nullptr;
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list;
  collect(dialog, true, list);
  if (!control || std::find(list.begin(), list.end(), control) != list.end()) return step(list, control, previous);
  std::vector<HWND> all;
  collect(dialog, false, all);
  // A part of a control (a field of an address control, the edit of a combo box) stands at the control's
  // place: the walk goes on from the control, not from the start.
  if (IsChild(dialog, control))
    while (GetParent(control) != dialog && std::find(all.begin(), all.end(), control) == all.end())
      control = GetParent(control);
  auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end() || std::find(list.begin(), list.end(), control) != list.end())
    return step(list, control, previous);
  // A control that is no tab stop itself continues from where it stands among all controls.
  for (size_t k = 1; k <= all.size(); ++k) {
    size_t n = all.size(), i = static_cast<size_t>(at - all.begin());
    HWND c = all[previous ? (i + n - k) % n : (i + k) % n];
    if (std::find(list.begin(), list.end(), c) != list.end()) return c;
  }
  return step(list, control, previous);
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all;
  collect(dialog, false, all);
  auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return step(all, nullptr, previous);
  // The group runs from a WS_GROUP control to the next one.
  auto starts = [](HWND c) { return (GetWindowLongW(c, GWL_STYLE) & WS_GROUP) != 0; };
  auto first = at;
  while (first != all.begin() && !starts(*first)) --first;
  auto last = at + 1;
  while (last != all.end() && !starts(*last)) ++last;
  std::vector<HWND> group(first, last);
  return step(group, control, previous);
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  const bool alt_char = msg->message == WM_SYSCHAR;
  if (alt_char || msg->message == WM_CHAR) {
    const bool wants_chars = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) &
                             (DLGC_WANTCHARS | DLGC_WANTMESSAGE);
    if (alt_char || !wants_chars)
      if (HWND button = mnemonic_button(dialog, static_cast<wchar_t>(msg->wParam))) {
        press(dialog, GetDlgCtrlID(button), button);
        return TRUE;
      }
  }
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & DLGC_WANTMESSAGE)) {
      WPARAM key = msg->wParam;
      bool is_char = msg->message == WM_CHAR;
      if (key == (is_char ? '\t' : static_cast<WPARAM>(VK_TAB)) && !(code & DLGC_WANTTAB)) {
        if (!is_char) {
          HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
          if (next) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
        }
        return TRUE;
      }
      if (key == (is_char ? '\r' : static_cast<WPARAM>(VK_RETURN))) {
        if (!is_char) {
          HWND focus = GetFocus();
          if (focus && IsChild(dialog, focus) && is_push_button(SendMessageW(focus, WM_GETDLGCODE, 0, 0))) {
            press(dialog, GetDlgCtrlID(focus), focus);
          } else {
            LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            press(dialog, id, GetDlgItem(dialog, id));
          }
        }
        return TRUE;
      }
      if (key == (is_char ? 0x1B : static_cast<WPARAM>(VK_ESCAPE))) {
        if (!is_char) press(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL));
        return TRUE;
      }
      if (!is_char && !(code & DLGC_WANTARROWS) &&
          (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)) {
        HWND next = GetNextDlgGroupItem(dialog, GetFocus(), key == VK_LEFT || key == VK_UP);
        if (next) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
        return TRUE;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}
