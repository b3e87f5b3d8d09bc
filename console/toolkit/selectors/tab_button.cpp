#include "console/toolkit/selectors/tab_button.h"

#include <algorithm>

#include "console/toolkit/core/drawing.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

namespace {
POINT point_of(LPARAM lParam) { return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }
}  // namespace

CTabButtonTS::CTabButtonTS(IContainerTS* parent, const CParamBag& description, const CParamBag& close_description)
    : CButtonTS(parent, description), close_description_(close_description) {
  CTabButtonTS::Create(description, FALSE);
}

CTabButtonTS::~CTabButtonTS() {
  // The window goes before the close sides: its last messages may still paint them.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
}

void CTabButtonTS::Create(const CParamBag& description, BOOL init_base) {
  CButtonTS::Create(description, init_base);
  close_uncheck_.Load(this, close_description_, toolkit_keys::button_uncheck_side);
  close_check_.Load(this, close_description_, toolkit_keys::button_check_side);
  const rect32 o = close_description_.Get(toolkit_keys::offsets).GetRect();
  close_offsets_ = RECT{o.left, o.top, o.right, o.bottom};
  close_align_ = close_description_.Get(toolkit_keys::align).GetUInt();
}

RECT CTabButtonTS::NormalizedFace() const {
  RECT f = face_;
  if (f.left > 0) f = RECT{0, 0, f.right - f.left, f.bottom - f.top};
  return f;
}

RECT CTabButtonTS::GetCloseRect() const {
  RECT f = NormalizedFace();
  // The rule answers nothing for an empty parent; the close button still gets its rectangle from the offsets.
  if (f.right <= f.left) f.right = f.left + 1;
  if (f.bottom <= f.top) f.bottom = f.top + 1;
  return PlaceRect(f, close_align_, close_offsets_);
}

void CTabButtonTS::Place(const RECT& parent_rect, BOOL force) {
  if (IsRectEmptyTS(parent_rect)) return;
  const RECT before = placed_;
  CObjectTS::Place(parent_rect, force);
  const RECT face{0, 0, face_.right - face_.left, face_.bottom - face_.top};
  side(FALSE).Place(face);
  if (IsCheckOrRadio()) side(TRUE).Place(face);
  if ((force || !EqualRect(&before, &placed_)) && m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, placed_.left, placed_.top, placed_.right - placed_.left,
                   placed_.bottom - placed_.top, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  const RECT c = GetCloseRect();
  const RECT close{0, 0, c.right - c.left, c.bottom - c.top};
  close_check_.Place(close);
  close_uncheck_.Place(close);
}

void CTabButtonTS::Draw(HDC dc, int, int) {
  if (!m_hWnd || !IsVisible()) return;
  // The window's own pending paint stays: the container's picture reaches the screen only where the
  // container itself is repainted, and a change of the window's look elsewhere (enabled while a tip over
  // another part of the page closes) would otherwise never show.
  DrawTab(dc, TRUE);
}

void CTabButtonTS::DrawTab(HDC target, BOOL at_placed_rect) {
  if (!m_hWnd) return;
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  CMemoryDC memory(SIZE{window.right - window.left, window.bottom - window.top});
  const RECT placed = GetPlacedRect();
  if (!memory.dc() || IsRectEmptyTS(placed)) return;
  RECT r = NormalizedFace();
  const bool checked_side = IsCheckOrRadio() && GetCheck();
  CBtnCheckState& face_side = side(checked_side ? TRUE : FALSE);
  CBtnCheckState& close_side = checked_side ? close_check_ : close_uncheck_;
  const DWORD state = GetState();
  if (state & state_transparent) CopyParentBackground(memory.dc());
  const BOOL saved_hover = CButtonTS::IsHover();
  if (state & button_focus_over) SetHoverFlag(::GetFocus() == m_hWnd);
  face_side.Draw(memory.dc(), r);
  drawing_close_ = true;
  RECT c = GetCloseRect();
  close_side.Draw(memory.dc(), c);
  drawing_close_ = false;
  if (state & button_focus_over) SetHoverFlag(saved_hover);
  if (!(state & button_no_focus) && !(state & button_focus_over) && (kind() != 3 || (state & button_tab)) &&
      focus_allowed() && ::GetFocus() == m_hWnd) {
    if (state & button_default) ::InflateRect(&r, -3, -3);
    ::DrawFocusRect(memory.dc(), &r);
  }
  const int w = placed.right - placed.left, h = placed.bottom - placed.top;
  ::BitBlt(target, at_placed_rect ? placed.left : 0, at_placed_rect ? placed.top : 0, w, h, memory.dc(), 0, 0, SRCCOPY);
}

void CTabButtonTS::Refresh() {
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  ::UpdateWindow(m_hWnd);
}

LRESULT CTabButtonTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  // Consumed: the button's own painter would draw the face over the whole window, unshifted.
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) DrawTab(dc, FALSE);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CTabButtonTS::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item && item->hDC) DrawTab(item->hDC, FALSE);
  return TRUE;
}

LRESULT CTabButtonTS::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const RECT c = GetCloseRect();
  const POINT p = point_of(lParam);
  // Every press decides afresh: a close press released elsewhere must not arm a later press on the tab.
  const bool inside = ::PtInRect(&c, p) != FALSE;
  if (inside != close_pressed_) {
    close_pressed_ = inside;
    Refresh();
  }
  handled = FALSE;
  return 0;
}

LRESULT CTabButtonTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const RECT c = GetCloseRect();
  close_hover_ = ::PtInRect(&c, point_of(lParam)) != FALSE;
  Refresh();
  handled = FALSE;
  return 0;
}

LRESULT CTabButtonTS::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const RECT c = GetCloseRect();
  if (!::PtInRect(&c, point_of(lParam)) || !close_pressed_) {
    handled = FALSE;
    return 0;
  }
  close_pressed_ = false;
  // The release never reaches the button: end its press here, or a tab the parent keeps stays pressed
  // and holds the mouse.
  SetPressedFlag(FALSE);
  ::SendMessageW(m_hWnd, BM_SETSTATE, FALSE, 0);
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Refresh();
  ::PostMessageW(::GetParent(m_hWnd), WM_TAB_CLOSE, static_cast<WPARAM>(GetCtrlId()), 0);
  return 0;
}

}  // namespace pls
