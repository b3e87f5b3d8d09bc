// "msctls_updown32": two arrows stepping a position through a range (the default range runs from 100
// down to 0, so the up arrow moves toward the upper end whichever way round it is). The parent may
// refuse a step through UDN_DELTAPOS; then WM_VSCROLL reports the new position. With UDS_SETBUDDYINT the
// position is written into the buddy window as decimal text, the buddy with UDS_AUTOBUDDY being the
// window made just before the up-down.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

struct updown_state {
  int lower = 100, upper = 0, pos = 0;
  HWND buddy = nullptr;
};

int clamp_pos(const updown_state* s, int pos) {
  return std::clamp(pos, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
}

// Decimal text, with thousands separators unless the style forbids them.
std::wstring decimal(int value, bool separators) {
  std::wstring digits = std::to_wstring(value < 0 ? -static_cast<long long>(value) : value);
  if (separators)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), L",");
  return value < 0 ? L"-" + digits : digits;
}

void write_buddy(HWND h, const updown_state* s) {
  if (!s->buddy || !(style_of(h) & UDS_SETBUDDYINT)) return;
  SetWindowTextW(s->buddy, decimal(s->pos, !(style_of(h) & UDS_NOTHOUSANDS)).c_str());
}

// The buddy's number when its text is one (separators allowed); the position otherwise.
std::optional<int> read_buddy(HWND h, const updown_state* s) {
  if (!s->buddy || !(style_of(h) & UDS_SETBUDDYINT)) return s->pos;
  std::wstring t = text_of(s->buddy);
  std::erase(t, L',');
  if (t.empty()) return std::nullopt;
  size_t used = 0;
  try {
    int v = std::stoi(t, &used);
    if (used == t.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void step(HWND h, updown_state* s, bool up) {
  if (auto from_buddy = read_buddy(h, s)) s->pos = clamp_pos(s, *from_buddy);
  int delta = (s->upper >= s->lower) == up ? 1 : -1;
  NMUPDOWN nm{{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), UDN_DELTAPOS}, s->pos, delta};
  if (SendMessageW(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return;
  int to = s->pos + nm.iDelta;
  int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
  if (to < lo || to > hi) {
    if (!(style_of(h) & UDS_WRAP))
      to = clamp_pos(s, to);
    else
      to = to < lo ? hi : lo;
  }
  s->pos = to;
  write_buddy(h, s);
  SendMessageW(GetParent(h), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->pos)),
               reinterpret_cast<LPARAM>(h));
  SendMessageW(GetParent(h), WM_VSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(h));
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  RECT up{r.left, r.top, r.right, r.bottom / 2};
  RECT down{r.left, r.bottom / 2, r.right, r.bottom};
  DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
  DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
  EndPaint(h, &ps);
}

LRESULT CALLBACK updown_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  updown_state* s = state_hook<updown_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      if (style_of(h) & UDS_AUTOBUDDY) s->buddy = GetWindow(h, GW_HWNDPREV);
      return 0;
    case UDM_SETRANGE:
      s->upper = static_cast<short>(LOWORD(lParam));
      s->lower = static_cast<short>(HIWORD(lParam));
      s->pos = clamp_pos(s, s->pos);
      return 0;
    case UDM_GETRANGE: return MAKELONG(s->upper, s->lower);
    case UDM_SETRANGE32:
      s->lower = static_cast<int>(wParam);
      s->upper = static_cast<int>(lParam);
      s->pos = clamp_pos(s, s->pos);
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->lower;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      s->pos = clamp_pos(s, msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam));
      write_buddy(h, s);
      return old;
    }
    case UDM_GETPOS: {
      auto v = read_buddy(h, s);
      if (!v) return MAKELONG(s->pos, 1);  // a high word that is not zero: the buddy holds no number
      s->pos = clamp_pos(s, *v);
      return MAKELONG(s->pos, 0);
    }
    case UDM_GETPOS32: {
      auto v = read_buddy(h, s);
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = v ? FALSE : TRUE;
      if (v) s->pos = clamp_pos(s, *v);
      return s->pos;
    }
    case UDM_SETBUDDY: return reinterpret_cast<LRESULT>(std::exchange(s->buddy, reinterpret_cast<HWND>(wParam)));
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: step(h, s, point_of(lParam).y < client_rect(h).bottom / 2); return 0;
    case WM_PAINT: paint(h); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_updown_class() { register_control_class(UPDOWN_CLASSW, updown_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
