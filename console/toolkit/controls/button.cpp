/*
 * Gives a native button window a skinned face and behaviour: push button, check box, radio button,
 * group box, link or menu button. ReadButton turns the description into two sides, unchecked and
 * checked, plus an optional menu and picture list. Mouse, focus and timer handlers change hover_,
 * pressed_, checked_ and focus_allowed_, ask for a repaint and tell the parent window; DrawButton
 * then builds the face from those fields. Messages sent to the parent can end with the window
 * destroyed, so handlers that go on afterwards keep a copy of the handle and test it with
 * IsWindow.
 */
#include "console/toolkit/controls/button.h"

#include <algorithm>
#include <optional>

#include "console/shell/bus_codes.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {
// The halves of lParam are signed: while the mouse is captured, a point left of the window arrives
// as 0xFFFF and must read as -1. PtInRect leaves out the right and bottom edges.
bool inside(const RECT& r, LPARAM lParam) {
  return PtInRect(&r, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
}
}  // namespace

CButtonTS::CButtonTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  picture_placement_.SetAlign(3);
  CButtonTS::Create(description, FALSE);
}

CButtonTS::~CButtonTS() {
  Release();
  // The window goes before the sides: its last messages may still paint.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
}

// Clears what ReadButton fills, and must run before it: pictures are appended to the list, so a
// second load would otherwise double them. sub_menu_ points into menu_ and is dropped with it.
// checked_, hover_ and pressed_ are left alone, so they survive a new description.
void CButtonTS::Release() {
  if (menu_) menu_->Destroy();
  menu_.reset();
  sub_menu_ = nullptr;
  link_cursor_ = nullptr;  // a shared system cursor: nothing to free
  uncheck_side_.Clear();
  check_side_.Clear();
  picture_list_.clear();
  current_picture_ = nullptr;
}

void CButtonTS::Create(const CParamBag& d, BOOL init_base) {
  Release();
  if (init_base) CControlWndTS::Create(d, TRUE);
  ReadButton(d);
}

// Takes a new description while the window may be live. The base goes before ReadButton, which
// starts from GetState().
void CButtonTS::ApplyDescription(const CParamBag& d) {
  Release();
  CObjectTS::ApplyDescription(d);
  ReadButton(d);
  if (m_hWnd) Repaint(FALSE);
}

void CButtonTS::ReadButton(const CParamBag& d) {
  const DWORD state = GetState();
  // The group box bit wins over check, and check over radio: 3 is a group box, 1 a check box, 2 a
  // radio button, 0 a plain button.
  kind_ = (state & button_groupbox) ? 3 : (state & button_check) ? 1 : (state & button_radio) ? 2 : 0;
  is_check_ = (state & button_check) != 0;
  is_radio_ = !is_check_ && (state & button_radio) != 0;
  // This side is loaded for every kind, as it is also the only face of a button that cannot be
  // checked.
  uncheck_side_.Load(this, d, keys::button_uncheck_side);
  if (is_check_ || is_radio_) check_side_.Load(this, d, keys::button_check_side);
  if (state & button_has_menu) {
    menu_description_ = d.Get(keys::button_menu).GetBag();
    BuildMenu();
  }
  // Without a window the tooltips wait for CreateCtrlWindow.
  if (m_hWnd) {
    uncheck_side_.CreateTooltip(m_hWnd);
    check_side_.CreateTooltip(m_hWnd);
  }
  if (state & button_link) link_cursor_ = ::LoadCursorW(nullptr, IDC_HAND);
  const CParamBag pictures = d.Get(keys::button_pictures).GetBag();
  const CParamBag list = pictures.Get(keys::button_pictures_list).GetBag();
  const int n = static_cast<int>(list.GetCount());
  // List entries are keyed from 1, so the last key equals the count.
  for (int i = 1; i <= n; ++i)
    picture_list_.push_back(list.Get(i).GetBag().Get(keys::button_picture_path).GetWString());
  picture_period_ = pictures.Get(keys::button_pictures_period).GetInt();
  picture_placement_.SetAlign(pictures.Get(keys::align).GetUInt());
  const rect32 o = pictures.Get(keys::offsets).GetRect();
  picture_placement_.SetOffsets(RECT{o.left, o.top, o.right, o.bottom});
  picture_index_ = 0;
}

// May run twice for one button: while the description is read, when there may be no window yet,
// and again from CreateCtrlWindow. The earlier menu is therefore destroyed first. sub_menu_ is the
// first submenu, the one OnClicked opens.
void CButtonTS::BuildMenu() {
  if (menu_) menu_->Destroy();
  menu_.reset();
  sub_menu_ = nullptr;
  IPLSEngine* root = parent_ ? parent_->GetRootContext() : nullptr;
  menu_ = std::make_unique<CSkinPopupMenu>(root, m_hWnd, menu_description_, true);
  sub_menu_ = menu_->GetSubMenu(0);
}

HWND CButtonTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                 void* param) {
  // An owner-drawn native button keeps no check state of its own, so checked_ is the only record
  // of it.
  style |= kind_ == 3 ? BS_GROUPBOX : BS_OWNERDRAW;
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  if (!h) return nullptr;
  // A group box is not a stop for the Tab key, so the style is taken off whatever the caller
  // passed.
  if (kind_ == 3) ::SetWindowLongW(h, GWL_STYLE, ::GetWindowLongW(h, GWL_STYLE) & ~static_cast<LONG>(WS_TABSTOP));
  uncheck_side_.CreateTooltip(h);
  check_side_.CreateTooltip(h);
  // The menu sends its string commands to the button's window, which exists only now.
  if (menu_) BuildMenu();
  return h;
}

// The checked side is placed only for the kinds for which ReadButton loads it.
void CButtonTS::PlaceSides(const RECT& local) {
  uncheck_side_.Place(local);
  if (is_check_ || is_radio_) check_side_.Place(local);
}

void CButtonTS::Place(const RECT& parent_rect, BOOL force) {
  // An empty parent rectangle changes nothing, not even the autoresize bit, so sizing to the
  // caption waits for the first real rectangle.
  if (IsRectEmptyTS(parent_rect)) return;
  // Sizes the button to its caption. A first placement shows where the caption falls, the offsets
  // are corrected by the difference, and the normal placement below then runs with them.
  if ((align_ & align_autoresize) && !(align_ & align_hresize)) {
    CPlacementTS::Place(parent_rect, force);
    PlaceSides(LocalClientRect());
    if (CTextTS* caption = uncheck_side_.caption()) {
      const RECT c = caption->GetPlacedRect();
      const DWORD caption_align = caption->GetAlign();
      int width = placed_.right - placed_.left;
      // Changes the width by d, negative to shrink, through the offsets that the button's own
      // alignment calls for. A button with none of the three horizontal alignments keeps its
      // offsets.
      auto grow = [&](int d) {
        RECT o = offsets_;
        if (align_ & align_left)
          o.right += d;
        else if (align_ & align_right)
          o.left += d, o.right += d;
        else if (align_ & align_hcenter)
          o.right += d;
        SetOffsets(o);
        width += d;
      };
      // A caption at 5 to 100 in a button 80 wide grows it by 20. One at -10 to 90 also grows it
      // by 20: 10 for the right side and 10 for the part cut off on the left. A left-aligned
      // caption ending at 100 in a width of 120 shrinks it by 20.
      if (width < c.right)
        grow(c.right - width + (c.left < 0 ? -c.left : 0));
      else if (c.right < width && (caption_align & align_left))
        grow(c.right - width);
      // A right-aligned caption leaves its slack on the left: starting at 30, it takes 30 off the
      // width.
      if (c.right < width && (caption_align & align_right)) grow(-c.left);
    }
    // Sizing happens once; later placements use the corrected offsets. Emptying placed_ makes the
    // comparison below see a change, so the window gets its new size even without force.
    align_ &= ~align_autoresize;
    placed_ = RECT{};
  }
  const RECT before = placed_;
  CObjectTS::Place(parent_rect, force);
  const RECT local = LocalClientRect();
  PlaceSides(local);
  if ((force || !EqualRect(&before, &placed_)) && m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, placed_.left, placed_.top, placed_.right - placed_.left,
                   placed_.bottom - placed_.top, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  // Pictures are placed in client coordinates; without a window the rectangle stays empty.
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  picture_placement_.Place(client, FALSE);
}

void CButtonTS::Draw(HDC dc, int, int) {
  if (!m_hWnd || !IsVisible()) return;
  // The window's own pending paint stays: the container's picture reaches the screen only where the
  // container itself is repainted, and a change of the window's look elsewhere (enabled while a tip over
  // another part of the page closes) would otherwise never show.
  DrawButton(dc, TRUE);
}

// Draws the whole face into target: at the placed rectangle for the container's surface, or at 0,0
// for the window's own. The order matters, as later layers cover earlier ones: background, side,
// picture, focus frame.
void CButtonTS::DrawButton(HDC target, BOOL at_placed_rect) {
  if (!m_hWnd) return;
  const RECT placed = GetPlacedRect();
  if (IsRectEmptyTS(placed)) return;
  RECT r{};
  ::GetClientRect(m_hWnd, &r);
  const int w = placed.right - placed.left, h = placed.bottom - placed.top;
  const POINT origin{at_placed_rect ? placed.left : 0, at_placed_rect ? placed.top : 0};
  // Nothing drawn below reaches the target outside this rectangle: where none of it shows (a window
  // scrolled or sized out of sight, a paint whose update was taken already) the picture is not made. The
  // face keeps what it owes and draws it at the first paint that shows.
  const RECT drawn_at{origin.x, origin.y, origin.x + w, origin.y + h};
  if (!::RectVisible(target, &drawn_at)) return;
  // A button a skin sizes beyond any screen is drawn straight into the target, clipped to its place, onto
  // the black a fresh scratch surface would start with: a scratch surface of its size per draw would
  // take a gigabyte each time.
  const bool direct = int64_t{r.right} * r.bottom > surface_area_limit;
  // Exactly one of these two is filled, and the drawing code below uses client coordinates from
  // 0,0 in both cases. The area is compared in 64 bits because 50000 by 50000 would overflow a
  // 32-bit product.
  std::optional<ScratchSurface> scratch;
  std::optional<DrawingAt> in_place;
  if (direct) {
    const RECT at{origin.x, origin.y, origin.x + std::min<LONG>(r.right, w), origin.y + std::min<LONG>(r.bottom, h)};
    in_place.emplace(target, at);
  } else {
    scratch.emplace(SIZE{r.right, r.bottom});
    if (!scratch->dc()) return;
  }
  const HDC into = direct ? target : scratch->dc();
  const DWORD state = GetState();
  // A plain button keeps the unchecked side even when checked_ is set.
  CBtnCheckState& drawn = (is_check_ || is_radio_) && checked_ ? check_side_ : uncheck_side_;
  if (direct && !(state & state_transparent)) ::FillRect(into, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  if (state & state_transparent) CopyParentBackground(into);
  // With button_focus_over the focused button takes the hover look. hover_ is only borrowed for
  // the draw and then put back, because SetHover and the mouse handlers compare against its real
  // value.
  const BOOL saved_hover = hover_;
  if (state & button_focus_over) hover_ = ::GetFocus() == m_hWnd;
  drawn.Draw(into, r);
  hover_ = saved_hover;
  if (!picture_list_.empty()) {
    // A picture is fetched at the first draw that needs it and kept until the index moves on or
    // the button is released. If none comes back, the next draw asks again.
    if (!current_picture_ && picture_index_ < picture_list_.size()) {
      IImageEngine* images = ImageEngineOf(this);
      if (images) current_picture_ = images->GetImage(picture_list_[picture_index_]);
    }
    if (current_picture_) {
      const RECT at = picture_placement_.GetPlacedRect();
      current_picture_->Draw(into, at.left, at.top, -1, -1, false, false);
    }
  }
  // The focus frame needs real keyboard focus as well as focus_allowed_, which tab buttons switch
  // on and off. A group box shows it only when it is also a tab.
  if (!(state & button_no_focus) && !(state & button_focus_over) && (kind_ != 3 || (state & button_tab)) &&
      focus_allowed_ && ::GetFocus() == m_hWnd) {
    if (state & button_default) ::InflateRect(&r, -3, -3);
    ::DrawFocusRect(into, &r);
  }
  if (!direct) ::BitBlt(target, origin.x, origin.y, w, h, into, 0, 0, SRCCOPY);
}

// Sets the state from code: unlike OnClicked it neither calls CheckItem on the parent nor paints
// at once. Only the tooltip of the side now showing stays active.
void CButtonTS::SetCheck(BOOL checked) {
  checked_ = checked;
  uncheck_side_.ActivateTooltip(!checked);
  check_side_.ActivateTooltip(checked);
  if (!checked && (GetState() & button_tab)) focus_allowed_ = FALSE;
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

CTextTS* CButtonTS::GetCaption(BOOL checked) {
  return (IsCheckOrRadio() && checked ? check_side_ : uncheck_side_).caption();
}
CToolTipTS* CButtonTS::GetTooltip(BOOL checked) {
  return (IsCheckOrRadio() && checked ? check_side_ : uncheck_side_).tooltip();
}
CPictureTS* CButtonTS::GetStateImage(BOOL checked, int state, const std::wstring& name) {
  return (IsCheckOrRadio() && checked ? check_side_ : uncheck_side_).GetStateImage(state, name);
}

// UpdateWindow delivers the paint directly, so a visible button has its new look before this
// returns.
void CButtonTS::Repaint(BOOL erase) {
  if (!m_hWnd) return;
  ::InvalidateRect(m_hWnd, nullptr, erase);
  ::UpdateWindow(m_hWnd);
}

void CButtonTS::SetHover(BOOL hover) {
  // Stopping here when nothing changed keeps the parent from hearing the same hover twice and the
  // delay timer from starting over.
  if (hover == hover_) return;
  hover_ = hover;
  ::PostMessageW(ParentWindow(), WM_BTN_HOVER, reinterpret_cast<WPARAM>(m_hWnd), hover ? 1 : 0);
  // A repeat button starts with a one-time delay; OnTimer then swaps it for the repeat timer.
  // Leaving stops both, whichever is running.
  if (!(GetState() & button_repeat)) return;
  if (hover) {
    ::SetTimer(m_hWnd, button_hover_timer, button_hover_delay, nullptr);
  } else {
    ::KillTimer(m_hWnd, button_repeat_timer);
    ::KillTimer(m_hWnd, button_hover_timer);
  }
}

// Drops what is tied to the window: the menu, the tooltips and the current picture. The sides and
// the picture list stay.
LRESULT CButtonTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::KillTimer(m_hWnd, button_picture_timer);
  picture_index_ = 0;
  current_picture_ = nullptr;
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  if (menu_) menu_->Destroy();
  menu_.reset();
  sub_menu_ = nullptr;
  uncheck_side_.DestroyTooltip();
  check_side_.DestroyTooltip();
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::PostMessageW(ParentWindow(), WM_BTN_RUP, 0, GetCtrlId());
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The parent handles the sent message before this goes on and may destroy the button, so the
  // handle is copied first and tested after.
  HWND self = m_hWnd;
  ::SendMessageW(ParentWindow(), WM_BTN_LDOWN_FIRST, 0, GetCtrlId());
  if (!::IsWindow(self)) return 0;
  // The button may already be down, as when its menu is open; then no second repaint is needed.
  if (!pressed_) {
    pressed_ = TRUE;
    if (GetState() & button_tab) focus_allowed_ = FALSE;
    Repaint(FALSE);
  }
  ::PostMessageW(ParentWindow(), WM_BTN_LDOWN, 0, GetCtrlId());
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnLButtonDoubleClick(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // A quick second click is a second press.
  HWND self = m_hWnd;
  BOOL ignored = FALSE;
  OnLButtonDown(WM_LBUTTONDOWN, wParam, lParam, ignored);
  if (!::IsWindow(self)) return 0;
  // The native control gets a plain button-down in place of the double click, to match the press
  // just shown.
  return DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT CButtonTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // While the button is held the native control captures the mouse, so moves outside arrive here
  // too and take the hover look away.
  const bool in = inside(client, lParam);
  if (in && !hover_) {
    SetHover(TRUE);
    Repaint(FALSE);
  } else if (!in && hover_) {
    SetHover(FALSE);
    Repaint(FALSE);
  }
  // Windows drops a tracking request once it has reported the leave, so it is renewed on every
  // move.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, HOVER_DEFAULT};
  ::TrackMouseEvent(&track);
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  // If a move outside has already ended the hover, nothing is posted here.
  if (hover_) {
    SetHover(FALSE);
    Repaint(FALSE);
    ::PostMessageW(ParentWindow(), WM_MOUSELEAVE, GetCtrlId(), 0);
  }
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // A menu button stays down while its menu is open; one without a menu comes up like any button.
  if (!(GetState() & button_has_menu) || !sub_menu_) pressed_ = FALSE;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (!inside(client, lParam)) SetHover(FALSE);
  Repaint(FALSE);
  ::PostMessageW(ParentWindow(), WM_BTN_LUP, 0, GetCtrlId());
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // A disabled window gets no mouse input, so the button-up that would release the press may never
  // come.
  if (!wParam) pressed_ = FALSE;
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!link_cursor_) {
    handled = FALSE;
    return 0;
  }
  ::SetCursor(link_cursor_);
  ::PostMessageW(ParentWindow(), WM_BTN_LINK_CURSOR, reinterpret_cast<WPARAM>(m_hWnd),
                 reinterpret_cast<LPARAM>(static_cast<IObjectTS*>(this)));
  // TRUE ends the cursor handling; otherwise the default would put its own cursor back over the
  // hand.
  return TRUE;
}

LRESULT CButtonTS::OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (HIWORD(wParam) == BN_CLICKED) OnClicked();
  handled = FALSE;
  return 0;
}

// Runs after a completed click. A menu button shows its menu and stays down until it closes; after
// that a check or radio button takes its new state.
void CButtonTS::OnClicked() {
  HWND self = m_hWnd;
  if ((GetState() & button_has_menu) && sub_menu_) {
    pressed_ = TRUE;
    Repaint(TRUE);
    // The position is read before anything is sent, as the window may be gone later. The menu
    // opens at the button's lower left corner.
    RECT r{};
    ::GetWindowRect(self, &r);
    ::SendMessageW(ParentWindow(), WM_BTN_MENU, reinterpret_cast<WPARAM>(sub_menu_), 0);
    IPLSEngine* root = parent_ ? parent_->GetRootContext() : nullptr;
    // The GUI engine hears of the menu's modal loop: 1 before, 0 after.
    if (root) root->SendMessage(bus_modal_loop, 1, nullptr);
    // The parent has just run code of its own, so both the window and the submenu are tested
    // again.
    if (::IsWindow(self) && sub_menu_) sub_menu_->Track(TPM_RIGHTBUTTON, r.left, r.bottom, self, nullptr);
    // Sent even when the menu was not shown, so the 1 above is always matched by a 0.
    if (root) root->SendMessage(bus_modal_loop, 0, nullptr);
    // The same message with a zero wParam marks the end of the menu. The parent is looked up from
    // the window handle this time.
    if (::IsWindow(self)) ::SendMessageW(::GetParent(self), WM_BTN_MENU, 0, 0);
    pressed_ = FALSE;
    if (::IsWindow(self)) Repaint(TRUE);
  }
  if (!::IsWindow(self) || !IsCheckOrRadio()) return;
  // A click can only switch a radio button on, so clicking one already on changes nothing; a check
  // box flips.
  const BOOL now = is_radio_ ? TRUE : !checked_;
  if (now == checked_) return;
  checked_ = now;
  // checked_ is already set when the parent hears of the choice.
  if (is_radio_ && parent_) parent_->CheckItem(GetName(), TRUE);
  uncheck_side_.ActivateTooltip(!checked_);
  check_side_.ActivateTooltip(checked_);
  Repaint(FALSE);
}

LRESULT CButtonTS::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // BeginPaint also marks the area as painted, so it is called, and paired with EndPaint, even if
  // no drawing follows.
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) DrawButton(dc, FALSE);
  ::EndPaint(m_hWnd, &ps);
  handled = FALSE;
  return 0;
}

// The native control asks for a redraw when its own state changes. The state in the item is not
// read; the face comes from this object's fields.
LRESULT CButtonTS::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item && item->hDC) DrawButton(item->hDC, FALSE);
  return TRUE;
}

LRESULT CButtonTS::OnSetFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (GetState() & button_tab) {
    HWND lost = reinterpret_cast<HWND>(wParam);
    // A tab pressed with the mouse does not keep the focus: it goes back to the window that lost
    // it, and the click is posted as a command. The high word of wParam is 0, which equals
    // BN_CLICKED.
    if (pressed_) {
      ::SetFocus(lost);
      ::PostMessageW(ParentWindow(), WM_COMMAND, static_cast<WPARAM>(GetCtrlId()), reinterpret_cast<LPARAM>(m_hWnd));
    } else if (lost && ::IsChild(ParentWindow(), lost)) {
      focus_allowed_ = TRUE;
    }
  }
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const DWORD state = GetState();
  if (state & button_tab) {
    HWND gets = reinterpret_cast<HWND>(wParam);
    // Focus moving to another control of the same parent lets the tab show its frame when it gets
    // focus back.
    if (gets && ::IsChild(ParentWindow(), gets)) {
      focus_allowed_ = TRUE;
      ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
  }
  // Closes a menu that is still open, since its button no longer has the focus.
  if (state & button_has_menu) ::EndMenu();
  pressed_ = FALSE;
  Repaint(TRUE);
  handled = FALSE;
  return 0;
}

LRESULT CButtonTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    // The delay timer fires once, then hands over to the repeat timer.
    case button_hover_timer:
      ::KillTimer(m_hWnd, button_hover_timer);
      ::SetTimer(m_hWnd, button_repeat_timer, button_repeat_period, nullptr);
      break;
    // Each tick posts the same command as a click, until the pointer leaves.
    case button_repeat_timer:
      ::PostMessageW(ParentWindow(), WM_COMMAND, static_cast<WPARAM>(GetCtrlId()), reinterpret_cast<LPARAM>(m_hWnd));
      break;
    case button_picture_timer:
      if (!picture_list_.empty()) {
        // Wraps to the first picture: with three pictures, index 2 becomes 0. Clearing the current
        // one makes the next draw fetch its successor.
        picture_index_ = (picture_index_ + 1) % picture_list_.size();
        current_picture_ = nullptr;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
      }
      break;
    default: break;
  }
  handled = FALSE;
  return 0;
}

CButtonParamTS::CButtonParamTS(IContainerTS* parent, const CParamBag& description) : CButtonTS(parent, description) {
  // The base constructor has already read the description; Create begins with Release, so nothing
  // is loaded twice over.
  CButtonTS::Create(description, FALSE);
}

void CButtonParamTS::SetValue(const std::wstring& value, DWORD access) {
  // Only the exact text "on" checks the box; any other value, an empty one included, clears it.
  // Buttons without the check bit ignore the value but still follow the access.
  if (GetState() & button_check) SetCheck(value == L"on");
  Enable(AccessAllowsChange(access));
}

// The && binds before the ?:, so a button without the check bit always answers "off".
std::wstring CButtonParamTS::GetValue() { return (GetState() & button_check) && GetCheck() ? L"on" : L"off"; }

}  // namespace pls
