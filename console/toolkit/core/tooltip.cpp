#include "console/toolkit/core/tooltip.h"

#include <algorithm>
#include <cstdint>

#include "console/gui/base/resources.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {

bool Inside(const RECT& r, const RECT& bounds) {
  return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom;
}

int64_t Covered(const RECT& r, const std::vector<RECT>& others) {
  int64_t area = 0;
  for (const RECT& o : others) {
    RECT both{};
    if (::IntersectRect(&both, &r, &o)) area += static_cast<int64_t>(both.right - both.left) * (both.bottom - both.top);
  }
  return area;
}

// The element's rectangle on the screen: a windowless one is placed in the client area of the nearest
// window above it.
bool ScreenRectOf(IObjectTS* e, RECT& out) {
  if (e->HasWindow()) {
    HWND h = e->GetHwnd();
    return h && ::GetWindowRect(h, &out);
  }
  IObjectTS* host = e->GetParent();
  while (host && !host->HasWindow()) host = host->GetParent();
  HWND h = host ? host->GetHwnd() : nullptr;
  if (!h) return false;
  out = e->GetPlacedRect();
  POINT origin{0, 0};
  ::ClientToScreen(h, &origin);
  ::OffsetRect(&out, origin.x, origin.y);
  return true;
}

void CollectControls(IContainerTS* container, IObjectTS* skip, const RECT& anchor, std::vector<RECT>& out) {
  for (int i = 0, n = container->GetChildCount(); i < n; ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child || child == skip || child == container || !child->IsVisible()) continue;
    if (child->IsContainer()) {
      if (auto* nested = dynamic_cast<IContainerTS*>(child)) CollectControls(nested, skip, anchor, out);
      continue;
    }
    RECT r{}, both{};
    if (!ScreenRectOf(child, r) || ::IsRectEmpty(&r)) continue;
    if (::IntersectRect(&both, &r, &anchor) && ::EqualRect(&both, &anchor)) continue;  // around the anchor
    out.push_back(r);
  }
}

}  // namespace

RECT PlaceHintBeside(const RECT& anchor, SIZE size, const RECT& bounds, const std::vector<RECT>& others) {
  const auto at = [&](LONG x, LONG y) { return RECT{x, y, x + size.cx, y + size.cy}; };
  const LONG right = anchor.right + tooltip_hint_gap, left = anchor.left - tooltip_hint_gap - size.cx;
  const LONG above = anchor.top - tooltip_hint_gap - size.cy, below = anchor.bottom + tooltip_hint_gap;
  // Each side with the hint at one end of the field and then at the other: a tall hint beside a field
  // may reach up where the row below it is taken, a wide one above it may keep clear of a tab at its left.
  const RECT candidates[] = {
      at(right, anchor.top),  at(right, anchor.bottom - size.cy),
      at(anchor.left, above), at(anchor.right - size.cx, above),
      at(anchor.left, below), at(anchor.right - size.cx, below),
      at(left, anchor.top),   at(left, anchor.bottom - size.cy),
  };
  const RECT* best = nullptr;
  int64_t least = 0;
  for (const RECT& c : candidates) {
    if (!Inside(c, bounds)) continue;
    const int64_t covered = Covered(c, others);
    if (covered == 0) return c;
    if (!best || covered < least) best = &c, least = covered;
  }
  if (best) return *best;
  RECT r = candidates[0];
  ::OffsetRect(&r, std::min<LONG>(0, bounds.right - r.right), std::min<LONG>(0, bounds.bottom - r.bottom));
  ::OffsetRect(&r, std::max<LONG>(0, bounds.left - r.left), std::max<LONG>(0, bounds.top - r.top));
  return r;
}

std::vector<RECT> ControlsAround(IObjectTS* element) {
  std::vector<RECT> out;
  RECT anchor{};
  if (!element || !ScreenRectOf(element, anchor)) return out;
  IContainerTS* top = element->GetParent();
  while (top && top->GetParent()) top = top->GetParent();
  if (top) CollectControls(top, element, anchor, out);
  return out;
}

CToolTipTS::CToolTipTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CToolTipTS::Create(description, FALSE);
}

CToolTipTS::~CToolTipTS() { DestroyTooltipWindow(); }

void CToolTipTS::DestroyTooltipWindow() {
  // The window goes with the element: a tip left behind would keep watching its owner.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void CToolTipTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CObjectTS::Create(d, TRUE);
  title_icon_ = d.Get(keys::tooltip_title_icon).GetInt();
  title_ = d.Get(keys::tooltip_title).GetWString();
  text_ = d.Get(keys::tooltip_text).GetWString();
  tool_flags_ = d.Get(keys::tooltip_flags).GetUInt();
}

void CToolTipTS::CreateTooltipWindow(HWND owner, BOOL active) {
  if (m_hWnd && ::IsWindow(m_hWnd)) return;
  m_hWnd = nullptr;
  gui::register_common_controls();
  const DWORD style = state_ | WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP;
  RECT r{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  HWND tip = CWindowImpl::Create(owner, r, text_.c_str(), style, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  owner_ = owner;
  if (!tip) return;
  tool_info_ = TOOLINFOW{};
  tool_info_.cbSize = sizeof(TOOLINFOW);
  tool_info_.uFlags = tool_flags_;
  tool_info_.hwnd = owner;
  tool_info_.uId = reinterpret_cast<UINT_PTR>(tip);
  tool_info_.rect = placed_;
  tool_info_.hinst = ::GetModuleHandleW(nullptr);
  tool_info_.lpszText = text_.data();
  ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool_info_));
  if (!title_.empty())
    ::SendMessageW(tip, TTM_SETTITLEW, static_cast<WPARAM>(title_icon_), reinterpret_cast<LPARAM>(title_.c_str()));
  ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, tooltip_max_width);
  ::SendMessageW(tip, TTM_ACTIVATE, active, 0);
}

void CToolTipTS::SetText(const std::wstring& text) {
  if (text == text_) return;
  text_ = text;
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  const HWND owner = owner_;
  DestroyTooltipWindow();
  shown_ = FALSE;
  CreateTooltipWindow(owner, TRUE);
}

void CToolTipTS::ShowAt(int x, int y, int elapse) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  ::SendMessageW(m_hWnd, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  ::SendMessageW(m_hWnd, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool_info_));
  if (elapse != -1) ::SetTimer(m_hWnd, tooltip_hide_timer, static_cast<UINT>(elapse), nullptr);
  shown_ = TRUE;
}

void CToolTipTS::ShowBeside(IObjectTS* anchor, int elapse) {
  if (!m_hWnd || !::IsWindow(m_hWnd) || !anchor) return;
  HWND own = anchor->GetHwnd();
  RECT r{}, bounds{};
  if (!own || !::GetWindowRect(own, &r)) return;
  // Inside the client area of the top-level window: the frame and its title bar are the window manager's.
  HWND root = ::GetAncestor(own, GA_ROOT);
  ::GetClientRect(root, &bounds);
  POINT origin{0, 0};
  ::ClientToScreen(root, &origin);
  ::OffsetRect(&bounds, origin.x, origin.y);
  const std::vector<RECT> others = ControlsAround(anchor);
  const auto measure = [&](int max_width) {
    ::SendMessageW(m_hWnd, TTM_SETMAXTIPWIDTH, 0, max_width);
    const LRESULT size = ::SendMessageW(m_hWnd, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&tool_info_));
    return SIZE{LOWORD(size), HIWORD(size)};
  };
  // Inside the window, off the field and over no other control.
  const auto free = [&](const RECT& place) {
    RECT both{};
    return Inside(place, bounds) && !::IntersectRect(&both, &place, &r) && Covered(place, others) == 0;
  };
  const SIZE size = measure(tooltip_max_width);
  RECT place = PlaceHintBeside(r, size, bounds, others);
  // No free place at its full width: wrapped into the room right of the field (where a form's fields
  // leave space), taller and narrower, when that is free.
  const int room = static_cast<int>(bounds.right - r.right) - tooltip_hint_gap;
  if (!free(place) && room >= tooltip_narrowest && room < size.cx) {
    const RECT narrow = PlaceHintBeside(r, measure(room - tooltip_text_margin), bounds, others);
    if (free(narrow))
      place = narrow;
    else
      measure(tooltip_max_width);
  }
  ShowAt(place.left, place.top, elapse);
}

void CToolTipTS::Hide() {
  shown_ = FALSE;
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  ::KillTimer(m_hWnd, tooltip_hide_timer);
  ::SendMessageW(m_hWnd, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool_info_));
}

void CToolTipTS::Place(const RECT& parent_rect, BOOL force) {
  CObjectTS::Place(parent_rect, force);
  if (!m_hWnd || !::IsWindow(m_hWnd) || !::IsWindow(owner_)) return;
  tool_info_.rect = placed_;
  ::SendMessageW(m_hWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool_info_));
}

LRESULT CToolTipTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The tooltip control runs delay timers of its own on this window: the number is ours only while a
  // tracking tip is up.
  if (wParam == tooltip_hide_timer && shown_) Hide();
  handled = FALSE;
  return 0;
}

LRESULT CToolTipTS::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!(tool_flags_ & TTF_SUBCLASS)) Hide();
  handled = FALSE;
  return 0;
}

}  // namespace pls
