// "SysIPAddress32": four digit-only fields of up to three characters with dots between them. Typing the
// third digit at a field's end or a dot moves to the next field. A digit, or a paste, that would make a
// field pass 255 is refused with a beep and the field stays as it was, so no value is ever stored that
// nobody typed. A dot right after the third digit's move, or in an empty field, stays where it is, so
// "127.5.6.7" typed over an old address lands field by field. A digit typed into a field that holds only
// "0" replaces it. A full field never takes another digit: a click that enters it selects its text, so
// what is typed replaces it, and a digit typed at its end goes on into the next field; elsewhere in it the
// digit is refused and the caret stays. Left at a field's start and Right at its end go on into the
// neighbouring field. A whole address pasted into any field (Ctrl+V, or the primary selection with the
// middle button) fills all four. Changes of any field reach the parent as EN_CHANGE from the address
// control. GUI thread only.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/clipboard.h"

namespace pls::gui::controls {
namespace {

constexpr int field_count = 4;
constexpr int max_field = 255;

struct ipaddress_state {
  std::array<HWND, field_count> fields{};
  std::array<WNDPROC, field_count> field_procs{};
  HFONT font = nullptr;
  // The field the third digit moved to, until another key reaches it: its dot only ends the moved-from field.
  int moved_to = -1;
  // The field a button press just moved the focus into, until the button is released.
  int clicked_into = -1;
  // A field's change is being checked: its EN_CHANGE waits until the change is kept.
  bool holding_changes = false;
};

int field_index(const ipaddress_state* s, HWND field) {
  for (int i = 0; i < field_count; ++i)
    if (s->fields[static_cast<size_t>(i)] == field) return i;
  return -1;
}

std::optional<int> field_value(HWND field) {
  std::wstring t = text_of(field);
  if (t.empty()) return std::nullopt;
  return std::stoi(t);
}

void set_field(HWND field, std::optional<int> v) { SetWindowTextW(field, v ? std::to_wstring(*v).c_str() : L""); }

struct field_selection {
  DWORD start = 0, end = 0;
};

field_selection selection_of(HWND f) {
  field_selection sel;
  SendMessageW(f, EM_GETSEL, reinterpret_cast<WPARAM>(&sel.start), reinterpret_cast<LPARAM>(&sel.end));
  return sel;
}

// Runs the field's own handling of a key or paste that changes its text, and keeps the change only when
// the field still holds a number of 0..255: else the field is put back as it was, text and caret, with a
// beep. The parent hears of a kept change once; of a refused one never. True when the change was kept.
bool checked_change(ipaddress_state* s, HWND owner, HWND f, const std::function<void()>& change) {
  const std::wstring before = text_of(f);
  const field_selection sel = selection_of(f);
  s->holding_changes = true;
  change();
  const std::optional<int> v = field_value(f);
  const bool kept = !v || *v <= max_field;
  if (!kept) {
    SetWindowTextW(f, before.c_str());
    SendMessageW(f, EM_SETSEL, sel.start, static_cast<LPARAM>(sel.end));
    MessageBeep(0);
  }
  s->holding_changes = false;
  if (kept && text_of(f) != before) notify_parent(owner, EN_CHANGE);
  return kept;
}

void focus_field(const ipaddress_state* s, int i) {
  HWND f = s->fields[static_cast<size_t>(std::clamp(i, 0, field_count - 1))];
  SetFocus(f);
  SendMessageW(f, EM_SETSEL, 0, -1);
}

bool whole_text_selected(HWND f) {
  field_selection sel = selection_of(f);
  return sel.start == 0 && sel.end == static_cast<DWORD>(text_of(f).size());
}

constexpr size_t field_digits = 3;

bool is_digit(WPARAM c) { return c >= L'0' && c <= L'9'; }

// "a.b.c.d" with each part 0..255 of one to three digits, surrounding blanks allowed.
std::optional<std::array<int, field_count>> parse_address(std::wstring t) {
  const auto first = t.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::nullopt;
  t = t.substr(first, t.find_last_not_of(L" \t\r\n") - first + 1);
  std::array<int, field_count> parts{};
  size_t at = 0;
  for (int i = 0; i < field_count; ++i) {
    size_t digits = 0;
    int v = 0;
    while (at < t.size() && t[at] >= L'0' && t[at] <= L'9' && digits < 3) v = v * 10 + (t[at++] - L'0'), ++digits;
    if (digits == 0 || v > max_field) return std::nullopt;
    parts[static_cast<size_t>(i)] = v;
    if (i + 1 < field_count && (at >= t.size() || t[at++] != L'.')) return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  return parts;
}

// A digit typed into field i: a full field takes it only over a selection; at the full field's end it goes on
// into the next field, elsewhere the field refuses it and the caret stays. A digit that would make the field
// pass 255 is refused. The third digit at a field's end moves on.
LRESULT type_digit(ipaddress_state* s, int i, HWND f, WNDPROC original, WPARAM digit, LPARAM lParam) {
  const std::wstring before = text_of(f);
  const field_selection sel = selection_of(f);
  const bool full = before.size() >= field_digits && sel.start == sel.end;
  if (full) {
    if (sel.end < before.size() || i + 1 >= field_count) return (MessageBeep(0), 0);
    focus_field(s, i + 1);
    return SendMessageW(s->fields[static_cast<size_t>(i + 1)], WM_CHAR, digit, lParam);
  }
  // A lone zero is no leading digit: what is typed into it replaces it ("10", not "010").
  if (before == L"0") SendMessageW(f, EM_SETSEL, 0, -1);
  if (!checked_change(s, GetParent(f), f, [&] { CallWindowProcW(original, f, WM_CHAR, digit, lParam); })) {
    if (before == L"0") SendMessageW(f, EM_SETSEL, sel.start, static_cast<LPARAM>(sel.end));
    return 0;
  }
  const std::wstring after = text_of(f);
  if (after.size() == field_digits && selection_of(f).end == field_digits && i + 1 < field_count) {
    focus_field(s, i + 1);
    s->moved_to = i + 1;
  }
  return 0;
}

// A whole address ("a.b.c.d", blanks around it allowed) fills all four fields and leaves the keyboard in the
// last; false for any other text.
bool paste_address(ipaddress_state* s, HWND owner, const std::wstring& text) {
  auto parts = parse_address(text);
  if (!parts) return false;
  for (int k = 0; k < field_count; ++k) set_field(s->fields[static_cast<size_t>(k)], parts->at(static_cast<size_t>(k)));
  notify_parent(owner, EN_CHANGE);
  focus_field(s, field_count - 1);
  return true;
}

// The keyboard into field i with the caret at its end or its start, its text kept.
void caret_into(const ipaddress_state* s, int i, bool at_end) {
  HWND f = s->fields[static_cast<size_t>(i)];
  SetFocus(f);
  const auto at = static_cast<WPARAM>(at_end ? text_of(f).size() : 0);
  SendMessageW(f, EM_SETSEL, at, static_cast<LPARAM>(at));
}

// Left at a field's start or Right at its end, with nothing selected: the caret goes on into the
// neighbouring field, at the side it came from. False where the field's own caret move applies.
bool step_to_neighbour(ipaddress_state* s, int i, HWND f, WPARAM vk) {
  if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0) return false;
  const field_selection sel = selection_of(f);
  if (sel.start != sel.end) return false;
  const bool back = vk == VK_LEFT;
  const int to = back ? i - 1 : i + 1;
  if (to < 0 || to >= field_count) return false;
  if (back ? sel.start != 0 : sel.end != text_of(f).size()) return false;
  caret_into(s, to, back);
  return true;
}

// Each field's keys pass here first: a dot or a full field moves on, Backspace in an empty field back.
LRESULT CALLBACK field_proc(HWND f, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND owner = GetParent(f);
  auto* s = state_of<ipaddress_state>(owner);
  int i = s ? field_index(s, f) : -1;
  if (i < 0) return DefWindowProcW(f, msg, wParam, lParam);
  WNDPROC original = s->field_procs[static_cast<size_t>(i)];
  const bool just_moved = s->moved_to == i;
  if (msg == WM_CHAR || msg == WM_PASTE || msg == WM_MBUTTONUP || (msg == WM_KILLFOCUS && just_moved)) s->moved_to = -1;
  if (msg == WM_LBUTTONDOWN) s->clicked_into = GetFocus() != f ? i : -1;
  if (msg == WM_LBUTTONUP) {
    // A click (no drag) that entered a full field selects it: the digits typed next replace it.
    LRESULT r = CallWindowProcW(original, f, msg, wParam, lParam);
    const field_selection sel = selection_of(f);
    if (s->clicked_into == i && sel.start == sel.end && text_of(f).size() >= field_digits)
      SendMessageW(f, EM_SETSEL, 0, -1);
    s->clicked_into = -1;
    return r;
  }
  if (msg == WM_CHAR && (wParam == L'.' || wParam == L' ')) {
    const bool stays = text_of(f).empty() || (just_moved && whole_text_selected(f));
    if (!stays && i + 1 < field_count) focus_field(s, i + 1);
    return 0;
  }
  if (msg == WM_CHAR && wParam == VK_BACK && text_of(f).empty() && i > 0) {
    // Back over the dot: the caret goes to the end of the field before, which keeps its text.
    caret_into(s, i - 1, true);
    return 0;
  }
  if (msg == WM_PASTE || msg == WM_MBUTTONUP) {
    // A whole address fills all four fields; anything else is the field's own paste, kept within 0..255.
    const bool primary = msg == WM_MBUTTONUP;
    if (primary && (style_of(f) & WS_DISABLED)) return 0;
    if (paste_address(s, owner, get_selection(primary ? selection_kind::primary : selection_kind::clipboard))) return 0;
    checked_change(s, owner, f, [&] { CallWindowProcW(original, f, msg, wParam, lParam); });
    return 0;
  }
  if (msg == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT) && step_to_neighbour(s, i, f, wParam)) return 0;
  if (msg == WM_CHAR && is_digit(wParam)) return type_digit(s, i, f, original, wParam, lParam);
  return CallWindowProcW(original, f, msg, wParam, lParam);
}

int dot_width(HWND h) { return std::max(6, static_cast<int>(client_rect(h).right) / 24); }

void layout(HWND h, const ipaddress_state* s) {
  RECT r = client_rect(h);
  int dot = dot_width(h);
  int w = std::max(1, (static_cast<int>(r.right) - 2 - dot * (field_count - 1)) / field_count);
  for (int i = 0; i < field_count; ++i)
    MoveWindow(s->fields[static_cast<size_t>(i)], 1 + i * (w + dot), 1, w, std::max(1, static_cast<int>(r.bottom) - 2),
               TRUE);
}

void create_fields(HWND h, ipaddress_state* s) {
  // The fields paint themselves: the control's own painting keeps out of them.
  SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style_of(h) | WS_CLIPCHILDREN));
  for (int i = 0; i < field_count; ++i) {
    HWND f = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_NUMBER, 0, 0, 10, 10, h,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(i)), nullptr, nullptr);
    SendMessageW(f, EM_LIMITTEXT, field_digits, 0);
    s->fields[static_cast<size_t>(i)] = f;
    s->field_procs[static_cast<size_t>(i)] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(f, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(field_proc)));
  }
  layout(h, s);
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLOREDIT));
  SetBkMode(dc, TRANSPARENT);
  auto* s = state_of<ipaddress_state>(h);
  HGDIOBJ old = select_font(dc, s->font);
  for (int i = 0; i + 1 < field_count; ++i) {
    RECT fr;
    GetWindowRect(s->fields[static_cast<size_t>(i)], &fr);
    POINT p{fr.right, 0};
    ScreenToClient(h, &p);
    RECT dot{p.x, 0, p.x + dot_width(h), r.bottom};
    DrawTextW(dc, L".", 1, &dot, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT CALLBACK ipaddress_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  ipaddress_state* s = state_hook<ipaddress_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: create_fields(h, s); return 0;
    case WM_SIZE: layout(h, s); return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      for (HWND f : s->fields) SendMessageW(f, WM_SETFONT, wParam, lParam);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS: focus_field(s, 0); return 0;
    case WM_ENABLE:
      for (HWND f : s->fields) EnableWindow(f, static_cast<BOOL>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && !s->holding_changes) notify_parent(h, EN_CHANGE);
      return 0;
    case IPM_CLEARADDRESS:
      for (HWND f : s->fields) set_field(f, std::nullopt);
      return 0;
    case IPM_SETADDRESS: {
      auto a = static_cast<DWORD>(lParam);
      for (int i = 0; i < field_count; ++i)
        set_field(s->fields[static_cast<size_t>(i)], static_cast<int>((a >> (24 - 8 * i)) & 0xFF));
      return TRUE;
    }
    case IPM_GETADDRESS: {
      DWORD a = 0;
      int filled = 0;
      for (int i = 0; i < field_count; ++i) {
        auto v = field_value(s->fields[static_cast<size_t>(i)]);
        filled += v.has_value();
        a |= static_cast<DWORD>(std::min(v.value_or(0), max_field)) << (24 - 8 * i);
      }
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = a;
      return filled;
    }
    case IPM_SETFOCUS: focus_field(s, static_cast<int>(wParam)); return 0;
    case IPM_ISBLANK:
      return std::all_of(s->fields.begin(), s->fields.end(), [](HWND f) { return GetWindowTextLengthW(f) == 0; });
    case WM_PAINT: paint(h); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_ipaddress_class() { register_control_class(WC_IPADDRESSW, ipaddress_proc, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace pls::gui::controls
